// One virtual site's panel in the demo window: the alias as its frame's
// title and, per existing socket, a list choosing whether the next job
// passes ("OK") or fails ("NG"). A socket the client disabled has its list
// disabled; it keeps its choice.
#pragma once

#include <QGroupBox>

#include <array>

class CDemoModel;
class QComboBox;
class QLabel;

class CDlgDemoSite : public QGroupBox {
    Q_OBJECT
public:
    CDlgDemoSite(CDemoModel& model, int site, QWidget* parent);

    // The lists enabled as the model says; the choices stay. 0.
    int RefreshEnable();
    QComboBox* List(int socket) const { return m_lists[size_t(socket)]; }

private:
    CDemoModel& m_model;
    int m_site;
    std::array<QLabel*, 8> m_labels{};
    std::array<QComboBox*, 8> m_lists{};
};
