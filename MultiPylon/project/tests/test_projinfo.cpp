#include "CProjInfo.h"

#include <gtest/gtest.h>

TEST(ProjInfo, PathVariablesReplaceEveryOccurrence)
{
    CProjInfo p;
    p.SetPathVar("$PRJNAME", "demo");
    p.SetPathVar("$PRJPATH", "/data/projects");
    CString t("$PRJPATH/$PRJNAME/$PRJNAME.bin");
    p.ReplacePathVars(t);
    EXPECT_EQ(t, "/data/projects/demo/demo.bin");
    EXPECT_EQ(p.GetPathVarValue("$PRJNAME"), "demo");
    p.ClearPathVars();
    EXPECT_EQ(p.GetPathVarValue("$PRJNAME"), "");
    EXPECT_FALSE(p.IsLoaded());
}

TEST(ProjInfo, SpecialBufferStartsZeroAndBoundsWrites)
{
    CProjInfo p;
    uint8_t b[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(p.m_spcBuff.Read(0, b, 8), 8u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(p.m_spcBuff.IsFilled(), 0);
    EXPECT_EQ(p.m_spcBuff.Write(1020, b, 8), 4u);
    EXPECT_EQ(p.m_spcBuff.Write(1024, b, 8), 0u);
}
