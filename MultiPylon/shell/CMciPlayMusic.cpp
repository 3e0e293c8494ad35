/*
 * Plays sound files through QMediaPlayer, or through a timer when silent, and reports the end of a
 * play to the caller's callback. Play, Seek and Close take a device id and work on the map under
 * the mutex. Play and Seek then queue StartPlay and SeekToStart to this object's thread, where the
 * players are created and driven. Queued work and end reports carry the id and look it up again,
 * so a device closed in between is simply not found.
 */
#include "CMciPlayMusic.h"
#include "ui/BlockingCall.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

// Audio outputs are looked up once, here: a device plugged in later does not end the silent mode.
CMciPlayMusic::CMciPlayMusic(bool silent, QObject* parent)
    : QObject(parent), m_silent(silent || QMediaDevices::audioOutputs().isEmpty())
{
}

CMciPlayMusic::~CMciPlayMusic()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_devices.clear();   // the players are children of this object
}

size_t CMciPlayMusic::OpenCount() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_devices.size();
}

// An id of 0 opens the file and receives a new id; a nonzero id replays its stored file and
// ignores path. Either way the new notify replaces the earlier one. A return of 0 means the play
// was queued, not that it sounds: a later player error arrives through notify.
int CMciPlayMusic::Play(uint32_t& deviceId, const CString& path, Notify notify)
{
    uint32_t id = deviceId;
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (id == 0) {
            const QString file = QString::fromUtf8(path.GetString());
            if (!QFileInfo(file).isFile()) return kFileNotFound;
            // Increments first, so the first id is 1 and 0 keeps meaning "no device".
            id = ++m_nextId;
            Device d;
            d.path = file;
            m_devices.emplace(id, std::move(d));
        }
        auto it = m_devices.find(id);
        if (it == m_devices.end()) return kInvalidDeviceId;
        it->second.notify = std::move(notify);
    }
    deviceId = id;
    QueuedCall(this, [this, id] { StartPlay(id); });
    return 0;
}

int CMciPlayMusic::Seek(uint32_t deviceId)
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (!m_devices.count(deviceId)) return kInvalidDeviceId;
    }
    QueuedCall(this, [this, deviceId] { SeekToStart(deviceId); });
    return 0;
}

// Closing id 0 succeeds and does nothing. On success the caller's id becomes 0, so passing it to
// Play again opens a file anew.
int CMciPlayMusic::Close(uint32_t& deviceId)
{
    if (deviceId == 0) return 0;
    QMediaPlayer* player = nullptr;
    QAudioOutput* output = nullptr;
    {
        std::lock_guard<std::mutex> l(m_mx);
        auto it = m_devices.find(deviceId);
        if (it == m_devices.end()) return kInvalidDeviceId;
        player = it->second.player;
        output = it->second.output;
        m_devices.erase(it);
    }
    // The players belong to the GUI thread: they go there.
    if (player) {
        player->disconnect(this);
        player->deleteLater();
    }
    if (output) output->deleteLater();
    deviceId = 0;
    return 0;
}

void CMciPlayMusic::StartPlay(uint32_t id)
{
    uint64_t play = 0;
    QMediaPlayer* player = nullptr;
    {
        std::lock_guard<std::mutex> l(m_mx);
        auto it = m_devices.find(id);
        if (it == m_devices.end()) return;   // closed meanwhile
        Device& d = it->second;
        // Numbers the plays of this device. If play 2 starts before the timer of play 1 fires,
        // Finished sees 1 against 2 and drops the first report.
        play = ++d.play;
        if (!m_silent) {
            if (!d.player) {
                d.player = new QMediaPlayer(this);
                d.output = new QAudioOutput(this);
                d.player->setAudioOutput(d.output);
                d.player->setSource(QUrl::fromLocalFile(d.path));
                connect(d.player, &QMediaPlayer::mediaStatusChanged, this, [this, id](QMediaPlayer::MediaStatus s) {
                    // Play number 0 tells Finished to skip the comparison that only timer ends
                    // need.
                    if (s == QMediaPlayer::EndOfMedia) Finished(id, 0, ISoundPlayer::kNotifySuccessful);
                });
                connect(d.player, &QMediaPlayer::errorOccurred, this,
                        [this, id](QMediaPlayer::Error, const QString&) { Finished(id, 0, kNotifyFailure); });
            }
            player = d.player;
        }
    }
    if (player) {
        player->play();
        return;
    }
    QTimer::singleShot(kSilentPlayMs, this,
                       [this, id, play] { Finished(id, play, ISoundPlayer::kNotifySuccessful); });
}

void CMciPlayMusic::SeekToStart(uint32_t id)
{
    QMediaPlayer* player = nullptr;
    {
        std::lock_guard<std::mutex> l(m_mx);
        auto it = m_devices.find(id);
        if (it == m_devices.end()) return;
        player = it->second.player;
    }
    // There is no player in silent mode or before the first StartPlay, so there is nothing to
    // rewind.
    if (player) player->setPosition(0);
}

void CMciPlayMusic::Finished(uint32_t id, uint64_t play, uint32_t code)
{
    Notify notify;
    {
        std::lock_guard<std::mutex> l(m_mx);
        auto it = m_devices.find(id);
        if (it == m_devices.end()) return;
        // A silent end of a play that a later one replaced is not told.
        if (play != 0 && play != it->second.play) return;
        notify = it->second.notify;
    }
    // Called on a copy after the lock is released: the mutex is not recursive, so a callback that
    // calls Play or Close under it would deadlock.
    if (notify) notify(code, id);
}
