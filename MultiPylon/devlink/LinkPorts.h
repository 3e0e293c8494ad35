// The ports a programmer link reaches the layers above it through. The
// device manager holds one set, filled by those layers at start-up (the
// watch is the manager itself), and hands every link it makes a pointer to
// it; a link without ports (or a port left empty) simply skips what the
// port would do.
#pragma once

class ISiteReport;
class ISecureCommit;
class ILinkWatch;

struct LinkPorts {
    ISiteReport* report = nullptr;   // the report model: per-socket results
    ISecureCommit* secure = nullptr; // the security solution: per-socket commits
    ILinkWatch* watch = nullptr;     // hears of a link that lost its programmer
};
