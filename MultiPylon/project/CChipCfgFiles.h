// Paths of the chip's side files of the project, by slot: 0 application
// image "burn.app", 1 FPGA file, 2 second FPGA file, 3 algorithm file,
// 4 checksum plug-in, 5 driver extension data. A loaded project extracts
// them into temporary files in a folder of this object's own under the
// program's tmp folder (two programs on one program folder never share
// them); a created project points at the program data's bin folder.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/MappedFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSerial;

class CChipCfgFiles : public CLogMsg {
public:
    static constexpr int kSlots = 6;
    enum Slot { APP = 0, FPGA = 1, FPGA2 = 2, ALGO = 3, CHECKSUM = 4, DRVEXT = 5 };

    // The own folder is "<tmp folder>/<kOwnPrefix>XXXXXX" (a unique name);
    // the lock file inside it is held while it is this object's. The lock
    // file is made as kNewLockName and gets its name kLockName only once it
    // is held, so a free kLockName always marks a leftover.
    static constexpr const char* kOwnPrefix = "chipfiles-";
    static constexpr const char* kLockName = ".lock";
    static constexpr const char* kNewLockName = ".lock-new";
    // A folder that holds nothing, or only a free kNewLockName, is a leftover
    // only once its last change is this old: a program making its own folder
    // passes through both states for a moment, and a minute is far beyond
    // that moment on the busiest machine, while a leftover of a program
    // killed there waits no longer than until a program starts a minute on.
    static constexpr int kLeftoverAgeSeconds = 60;

    // Run while the own folder is made, with the folder, once its lock file
    // is made and before it is held and named. Lets a test put another
    // program's sweep of tmp exactly at that step.
    using LockMadeStep = std::function<void(const std::string& folder)>;

    CChipCfgFiles();
    explicit CChipCfgFiles(LockMadeStep lockMade);
    // Removes the own folder with everything in it.
    ~CChipCfgFiles() override;
    CChipCfgFiles(const CChipCfgFiles&) = delete;
    CChipCfgFiles& operator=(const CChipCfgFiles&) = delete;

    void Reset();
    // Slots 0-5 only; another slot changes nothing. 1.
    int SetFile(int slot, const CString& path);
    CString GetFile(int slot) const;

    // The temporary file of a loaded project's side file,
    // "<own folder>/<project>_<file>", stored in the slot. With an empty
    // file name (a chip without a second FPGA file) the slot names
    // "<project>_" only once a file tag has written it: a project that does
    // not carry the file sends none. The file name
    // comes from the project file, so it must be a bare name: a separator,
    // ".." or an absolute path is refused with -38 (slot untouched). An own
    // folder that cannot be made gives -20, logged with that folder and the
    // system's reason and kept for TakeFailure (slot untouched). 0.
    int SetTmpFile(int slot, const CString& projName, const CString& fileName);
    // A temporary file of a fixed bare name ("burn.app", "Tmplate.chk") in
    // the own folder, stored in the slot; results as SetTmpFile.
    int SetOwnFile(int slot, const CString& name);
    // Deletes the temporary files of the slots (only files directly inside
    // the own folder; the program's own files are never touched) and clears
    // every slot. The own folder stays. 1.
    int DeleteFiles();
    // Before a load: the large temporary files that no mapping holds are
    // kept aside under a hidden name instead of deleted (their slots are
    // cleared), and the next write of the same slot overwrites one in place
    // rather than allocating a new file while the old one is freed. The
    // load removes what it did not reuse (RemoveSpares).
    void RetireFiles();
    void RemoveSpares();
    // Writes the stream's unread bytes to the slot's file (the stream is not
    // consumed): 0, or -20 when the file cannot be written. Another slot
    // number writes nothing and gives 0. The bytes go to a new file that
    // then replaces the old one, so a download still sending the old file
    // from its mapping keeps reading the old bytes.
    // The file gets the mode given (0600 keeps it to the program's user).
    int SaveTmpFile(int slot, const CSerial& data, unsigned mode = 0644);

    // The slot's file written piece by piece, for a side file streamed from
    // the project file: BeginTmpFile makes the new file, AppendTmpFile adds
    // bytes, FinishTmpFile gives it the slot's name (keep) or removes it. A
    // file that cannot be made or written is logged once; the later pieces
    // are dropped and FinishTmpFile returns -20. Another slot number writes
    // nothing and finishes with 0. A write never finished is removed.
    class TmpWrite {
    public:
        TmpWrite() = default;
        TmpWrite(TmpWrite&& other) noexcept { *this = std::move(other); }
        TmpWrite& operator=(TmpWrite&& other) noexcept;
        ~TmpWrite() { Drop(); }

    private:
        friend class CChipCfgFiles;
        void Drop();
        int m_slot = -1;
        int m_fd = -1;
        int m_err = 0;
        bool m_reused = false;   // a retired file written over from its start
        std::string m_tmp;
    };
    TmpWrite BeginTmpFile(int slot);
    void AppendTmpFile(TmpWrite& w, const void* data, size_t length);
    int FinishTmpFile(TmpWrite& w, bool keep, unsigned mode = 0644);

    // The file at the path, mapped read-only and shared with every reader
    // that holds the same file at the same time: sites that download the
    // project together map each file once, and the mapping goes when the
    // last of them lets go. A path that names another file by now (the
    // project was loaded again) gets a mapping of its own. Null on failure,
    // with the reason and errno of the failed step.
    std::shared_ptr<const MappedFile> MapFile(const CString& path, MappedFile::Status* status, int* cause);

    // The program's tmp folder, under which the own folder is made;
    // "<program folder>/tmp" by default. Another folder than the one before
    // lets the own folder go (it is removed).
    void SetTmpFolder(const CString& folder);
    CString GetTmpFolder() const { return m_tmpFolder; }
    // The own folder, made (with the tmp folder) when it is not there yet;
    // before it is made, the folders under the tmp folder that ended
    // programs left are removed: those whose lock file is there and held by
    // nobody, and those that are old (kLeftoverAgeSeconds) and hold nothing
    // or only a free kNewLockName. Empty when it cannot be made, with errno
    // set.
    CString OwnFolder();
    // Whether the path names a file directly inside the own folder.
    bool IsTmpPath(const CString& path) const;
    // A chip file that could not be written, or the own folder that could not
    // be made (folder true; the path names that folder, or the tmp folder
    // when that could not be made), with the system's reason (errno).
    struct Failure {
        CString path;
        int error = 0;
        bool folder = false;
    };
    // The last failure since the last call: true when there is one.
    bool TakeFailure(Failure& failure);

private:
    void ReleaseOwnFolder();
    // OwnFolder; on failure also the path of the folder that could not be made.
    CString MakeOwnFolder(std::string& unmade);
    // Logs a chip file that cannot be written, or a folder that cannot be
    // made, and keeps it for TakeFailure.
    void Failed(const CString& path, int error, bool folder = false);
    int PlaceFile(int slot, const CString& name, bool unwritten);

    CString m_files[kSlots];
    bool m_unwritten[kSlots] = {};   // named "<project>_", no file tag yet
    // Whether a live mapping of ours holds that file. Caller holds m_mapLock.
    bool IsMappedLocked(dev_t dev, ino_t ino);
    CString m_tmpFolder;
    CString m_ownFolder;            // empty until made
    int m_ownLock = -1;             // the held lock file of the own folder
    Failure m_failure;
    bool m_failed = false;
    LockMadeStep m_lockMade;
    CString m_spares[kSlots];   // retired files by slot, under m_mapLock
    std::mutex m_mapLock;
    std::vector<std::weak_ptr<const MappedFile>> m_maps;
};
