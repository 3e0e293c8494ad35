// The application object of a rule plug-in: the one generator of the
// library. Its address is the handle the exports give out.
#pragma once

#include "CSNGenBase.h"

class CSNRuleApp {
public:
    explicit CSNRuleApp(CSNGenBase& generator) : m_generator(generator) {}
    CSNGenBase& Generator() { return m_generator; }

private:
    CSNGenBase& m_generator;
};

// Defined by each rule plug-in: its application object.
CSNRuleApp& RuleApp();
