// SnPlugQrw's settings window, a child of the host's view: account (4000),
// password (4003, masked), batch number (4004) and the hexadecimal start
// address (4002); each control's id is its object name.
#pragma once

#include <string>

class CQrwWindow {
public:
    // Null when parent is null.
    static CQrwWindow* Create(void* parent, int* width, int* height);
    ~CQrwWindow();
    bool Show(bool show);
    void Fill(const std::string& addr, const std::string& account, const std::string& password,
              const std::string& batchNo);
    void Read(std::string& addr, std::string& account, std::string& password, std::string& batchNo) const;

private:
    struct Controls;
    explicit CQrwWindow(Controls* c) : m_c(c) {}
    Controls* m_c;
};
