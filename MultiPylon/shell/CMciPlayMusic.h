// The program's sound player over Qt Multimedia: the device manager holds it
// (as ISoundPlayer) and the site panels' sound workers play their pass and
// fail sounds through it. A device id stands for one opened sound file; the
// players themselves live on the GUI thread, so a call from a worker only
// hands its work over and never waits for the GUI thread. Where there is no
// audio output the player stays silent but still reports the end of each
// play after kSilentPlayMs, so that a repeating sound keeps its rhythm.
#pragma once

#include "devlink/ISoundPlayer.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <mutex>

class QAudioOutput;
class QMediaPlayer;

class CMciPlayMusic : public QObject, public ISoundPlayer {
    Q_OBJECT
public:
    // Error codes as MCI numbers them.
    static constexpr int kInvalidDeviceId = 257;
    static constexpr int kFileNotFound = 275;
    // Notify code of a play that failed.
    static constexpr uint32_t kNotifyFailure = 8;
    static constexpr int kSilentPlayMs = 1000;

    // On the GUI thread. silent: no audio output is used even when one exists.
    explicit CMciPlayMusic(bool silent = false, QObject* parent = nullptr);
    ~CMciPlayMusic() override;

    int Play(uint32_t& deviceId, const CString& path, Notify notify) override;
    int Seek(uint32_t deviceId) override;
    int Close(uint32_t& deviceId) override;

    bool IsSilent() const { return m_silent; }
    size_t OpenCount() const;

private:
    struct Device {
        QString path;
        Notify notify;
        uint64_t play = 0;           // which play a silent end belongs to
        QMediaPlayer* player = nullptr;
        QAudioOutput* output = nullptr;
    };
    // GUI thread.
    void StartPlay(uint32_t id);
    void SeekToStart(uint32_t id);
    void Finished(uint32_t id, uint64_t play, uint32_t code);

    bool m_silent;
    mutable std::mutex m_mx;
    std::map<uint32_t, Device> m_devices;
    uint32_t m_nextId = 0;
};
