/*
 * Other threads post messages to one worker, whose handler SoundWorkerProc picks the fail or pass
 * device and hands it to PlayOn. The end of a sound comes back through OnMciNotify, which may post
 * the fail message again and so close the loop. Device ids and the last result are atomic because
 * they are shared between threads; Start sets the paths and repeat mode before the worker runs.
 */
#include "CSiteSound.h"

#include "SiteMessages.h"

#include "devlink/CDevMng.h"
#include "devlink/ISoundPlayer.h"

CSiteSound::CSiteSound(CDevMng& manager, std::function<void(uint32_t, uint32_t)> notifyPanel)
    : m_mng(manager), m_notifyPanel(std::move(notifyPanel))
{
    m_worker.m_handler = &CSiteSound::SoundWorkerProc;
    m_worker.m_context = this;
}

CSiteSound::~CSiteSound() { Stop(); }

bool CSiteSound::Start()
{
    // A worker already running keeps its devices.
    if (m_worker.IsRunning()) return true;
    // Id 0 means no device yet, so PlayOn skips the rewind.
    m_failId = 0;
    m_passId = 0;
    const CMultiCfg& cfg = m_mng.m_cfg;
    if (cfg.SoundEn != 1) return false;
    m_failPath = cfg.GetSoundErrPath();
    m_passPath = cfg.GetSoundPassPath();
    m_repeat = cfg.LoopUntilClear == 1 ? kRepeatUntilClear : 0;
    if (!m_worker.Start()) {
        m_log.PrintLog(2, "Sound worker: %s", m_worker.GetLastErrorText().GetString());
        return false;
    }
    return true;
}

void CSiteSound::Stop()
{
    if (!m_worker.IsRunning()) return;
    // The devices belong to the worker: it closes them itself, then ends.
    m_worker.Post(TMSG_STOPSOUND);
    m_worker.Stop();
}

bool CSiteSound::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_worker.IsRunning() && m_worker.Post(message, wParam, lParam);
}

int CSiteSound::OnMciNotify(WPARAM wParam, LPARAM /*lParam*/)
{
    // Any other notify code ends the repetition.
    if (wParam == ISoundPlayer::kNotifySuccessful && m_repeat == kRepeatUntilClear && m_lastFail.load())
        Post(TMSG_PLAYSOUND, 4, kRepeatUntilClear);
    return 0;
}

void CSiteSound::PlayOn(std::atomic<uint32_t>& id, const CString& path)
{
    const std::shared_ptr<ISoundPlayer> player = m_mng.SoundPlayer();
    if (!player) return;
    uint32_t device = id.load();
    if (device != 0) player->Seek(device);
    const int rc = player->Play(device, path, m_notifyPanel);
    id = device;
    // A sound that cannot be played is told once, not after every job.
    if (rc != 0 && m_lastFailedPath != path)
        m_log.PrintLog(2, "Play sound %s failed, ErrCode=%d", path.GetString(), rc);
    // Only the latest failing path is kept: three failures in a row log once, but a success or
    // another path failing in between makes the next failure log again.
    m_lastFailedPath = rc != 0 ? path : CString();
}

int CSiteSound::SoundWorkerProc(const MSG& msg, void* context)
{
    auto* self = static_cast<CSiteSound*>(context);
    if (msg.message == TMSG_PLAYSOUND && msg.wParam == 4) {
        self->m_lastFail = true;
        self->PlayOn(self->m_failId, self->m_failPath);
    } else if (msg.message == TMSG_PLAYSOUND && msg.wParam == 2) {
        // Cleared before playing, so that the successful end of the pass sound does not start the
        // fail sound.
        self->m_lastFail = false;
        self->PlayOn(self->m_passId, self->m_passPath);
    } else if (msg.message == TMSG_STOPSOUND) {
        if (const std::shared_ptr<ISoundPlayer> player = self->m_mng.SoundPlayer()) {
            uint32_t fail = self->m_failId.load(), pass = self->m_passId.load();
            player->Close(fail);
            player->Close(pass);
            self->m_failId = fail;
            self->m_passId = pass;
        }
    }
    return 0;
}
