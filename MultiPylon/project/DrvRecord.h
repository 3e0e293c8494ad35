// What the driver timing and driver voltage records share: a versioned
// payload of a fixed number of overrides, and property names that set one
// override each from an exact decimal text.
#pragma once

#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "DrvEntry.h"
#include "common/ReturnCodes.h"

#include <cstdint>
#include <map>

template <int N> class CDrvRecord : public CLogMsg {
public:
    struct Layout {
        uint32_t version;
        const char* const* names;   // N property names, entry order
        int firstId;                // the names map to firstId .. firstId+N-1
        int fracDigits;             // the value's unit: 10^-fracDigits of the text's
        bool allowExponent;
        const char* what;           // "Time" or "Voltage", for the refusal line
    };

    // Empties the stream and writes the payload; 1.
    int Serial(CSerial& out) const
    {
        out.Clear();
        out << m_layout.version;
        for (const auto& e : m_entries) e.Serial(out);
        return 1;
    }

    // 1 with the entries read and present set; 0 (nothing changed) for
    // another version. Short payloads throw the stream's exception.
    int SerialIn(CSerial& in)
    {
        uint32_t version = 0;
        in >> version;
        if (version != m_layout.version) return 0;
        // Read into a copy so a short payload leaves the record as it was.
        DrvEntry read[N];
        for (auto& e : read) e.SerialIn(in);
        for (int i = 0; i < N; ++i) m_entries[i] = read[i];
        m_present = 1;
        return 1;
    }

    // 0; -3 for an unknown name or a value that is not a non-negative number.
    int SetProperty(const CString& name, const CString& value)
    {
        CString key = name;
        key.MakeUpper();
        auto it = m_names.find(key);
        if (it == m_names.end()) {
            PrintLog(LOG_ERROR, "Property Name=%s Not Support, Please Check First", name.GetString());
            return rcode::project::kBadProperty;
        }
        uint32_t number = 0;
        if (!ParseFixedDecimal(value.GetString(), m_layout.fracDigits, m_layout.allowExponent, number)) {
            PrintLog(LOG_ERROR, "Property Name=%s Value=%s Is Not A Valid %s, Please Check First", name.GetString(),
                     value.GetString(), m_layout.what);
            return rcode::project::kBadProperty;
        }
        m_entries[it->second - m_layout.firstId].value = number;
        return rcode::kOk;
    }

    void InitPropertyMap()
    {
        m_names.clear();
        for (int i = 0; i < N; ++i) m_names[m_layout.names[i]] = m_layout.firstId + i;
    }

    // Back to a new object's state (the project is closed). A value left from
    // the previous project would otherwise travel into the next project
    // created with other properties.
    void Reset()
    {
        for (auto& e : m_entries) e = DrvEntry();
        m_present = 0;
    }

    DrvEntry m_entries[N];
    uint32_t m_present = 0;   // 1 once a payload has been read

protected:
    explicit CDrvRecord(const Layout& layout) : m_layout(layout) { InitPropertyMap(); }

private:
    Layout m_layout;
    std::map<CString, int> m_names;
};
