// Shared bits of the shell tests: a unique temp folder, the application
// object for window tests, and a message-box hook that records.
#pragma once

#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace shelltest {

inline std::string MakeTempDir(const char* tag)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string("mpshell_") + tag + "_XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* dir = ::mkdtemp(buf.data());
    return dir ? std::string(dir) : std::string();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string BinDir()
{
    const char* d = std::getenv("MP_BIN_DIR");
    return d ? d : "";
}

inline QApplication* App()
{
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Counts the boxes and answers with the given button.
struct BoxRecorder {
    std::mutex lock;
    std::vector<std::string> texts;
    int answer = IDOK;
    void Install()
    {
        SetMsgBoxHook([this](const std::string& text, const std::string&, unsigned) {
            std::lock_guard<std::mutex> l(lock);
            texts.push_back(text);
            return answer;
        });
    }
    ~BoxRecorder() { SetMsgBoxHook(nullptr); }
    size_t Count()
    {
        std::lock_guard<std::mutex> l(lock);
        return texts.size();
    }
};

// Answers the modal dialogs the GUI thread opens while it lives: every 10 ms
// the handler gets the modal window on top (it keeps its own steps) and
// says whether it dealt with it.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<bool(QWidget*)> handler) : m_handler(std::move(handler))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* top = QApplication::activeModalWidget();
            if (top && m_handler(top)) ++answered;
        });
        m_timer.start(10);
    }
    int answered = 0;

private:
    std::function<bool(QWidget*)> m_handler;
    QTimer m_timer;
};

} // namespace shelltest
