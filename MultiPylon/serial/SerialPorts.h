// The serial-number subsystem in the project it serves: the program installs
// a fresh CProjectSN in the project at start-up; the site jobs and windows
// reach the project's generator host and data-file builder through it.
#pragma once

class CBuildSNDataFile;
class CDevMng;
class CMultiChipSN;
class CProjInfo;

void InstallSerialPorts(CDevMng& manager, CProjInfo& project);
// The project's generator host and builder; none when the project has no
// serial-number side installed.
CMultiChipSN* ProjectSNHost(CProjInfo& project);
CBuildSNDataFile* ProjectSNDataFile(CProjInfo& project);
