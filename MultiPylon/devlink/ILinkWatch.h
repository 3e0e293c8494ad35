// What hears that a programmer link lost its programmer: the device manager,
// which shows the site lost on its panel and tells the windows that count
// and list the connected sites.
#pragma once

class CPylonDev;

class ILinkWatch {
public:
    virtual ~ILinkWatch() = default;
    // The link's transport failed and the link is detached. Once per
    // detachment, on the thread of the exchange that found it and with the
    // link's exchange lock held: an implementation takes no list lock, sends
    // nothing and waits for nothing; it only posts.
    virtual void LinkLost(CPylonDev& link) = 0;
};
