#pragma once

// Named results of the program's int-returning operations.
//
// The values are fixed: logs print them, remote clients and plug-ins receive
// them as numbers, and callers compare them. Where a module gives a value a
// meaning of its own, that meaning has its own name in the module's group, so
// one number can carry several names. No header but this one defines a result
// code; the group says which operations return it.
namespace rcode {

// Any module.
constexpr int kOk = 0;                          // success
constexpr int kFailed = -1;                     // general failure or bad argument
constexpr int kOperationFailed = -38;           // the operation failed or was refused

// Programmer link and its command exchange (devlink).
namespace link {
constexpr int kDetached = -1;                   // the link is detached (or an argument is null)
constexpr int kReleased = -1;                   // the link is released: no further exchange starts on it
constexpr int kBadArgument = -1;                // a null or out-of-range argument, or a short parameter
constexpr int kNoSiteRecord = -3;               // the link has no site record
constexpr int kBufferTooSmall = -2;             // a received payload does not fit the caller's buffer
constexpr int kBadPackage = -1;                 // a received package of wrong length, signature or
                                                // trailer, or out of the peer's order (index, sequence)
constexpr int kPackageTooLarge = -3;            // a package payload above the transport's maximum
constexpr int kEmptyPackage = -3;               // a received package carries no payload
constexpr int kSerialFailed = -15;              // serialising or parsing a message failed
constexpr int kNoMemory = -21;                  // no memory for a message or its blocks
constexpr int kPackageWriteFailed = -22;        // a package write failed; the link is now detached
constexpr int kSendShort = -23;                 // a message was not written completely
constexpr int kReceiveFailed = -24;             // a package read failed or the message is incomplete
constexpr int kRequestNotServed = -26;          // a request the program does not serve
constexpr int kHostBufferReadShort = -27;       // the project buffer gave fewer bytes than asked
constexpr int kHostBufferWriteShort = -28;      // the project buffer took fewer bytes than given
constexpr int kProjectFileOffset = -29;         // a project-file read starts at or past its end
constexpr int kChipSpecialLength = -31;         // a chip special block of the wrong length
constexpr int kCustomTagFailed = -32;           // a custom-tag handler reported failure
constexpr int kBoardUnknown = -1;               // the bottom board is not recognised
constexpr int kOperationFailed = -38;           // the operation failed or the link is not connected
constexpr int kLastErrorReceive = -100;         // a link's last error after a failed receive
constexpr int kLastErrorSend = -101;            // a link's last error after a failed send
} // namespace link

// Downloads of project pieces to a programmer.
namespace download {
constexpr int kFileOpenFailed = -29;            // the device file cannot be opened
constexpr int kNoMemory = -21;                  // no memory for the device file
constexpr int kFileReadShort = -30;             // the device file reads short
constexpr int kFailed = -38;                    // a piece's writer or its command failed
} // namespace download

// Device manager: scan, connect, network settings.
namespace devmng {
constexpr int kAliasShared = -1;                // two or more records carry the alias
constexpr int kBadListKind = -2;                // no list of that kind
constexpr int kNotScanned = -3;                 // the serial number or alias is not in the list
constexpr int kScanSendFailed = -33;            // the scan's broadcast could not be sent
constexpr int kNetStartupFailed = -34;          // the network stack did not start
constexpr int kAlreadyConnected = -35;          // the site's link is already connected
constexpr int kLinkNotUsable = -36;             // no link, not idle, or the link does not open
constexpr int kModelDiffers = -37;              // the site's model differs from the connected sites
constexpr int kNoProject = -38;                 // no project is loaded: no site can be set up
constexpr int kFailed = -38;                    // any other failure
constexpr int kNoLink = -3;                     // the site record has no link (site setting)
} // namespace devmng

// Programmer maintenance: firmware download and update, SD card test, boot
// environment.
namespace maint {
constexpr int kNotConnected = -38;              // firmware download: the link is not connected
constexpr int kNoFile = -38;                    // firmware download: the file does not open
constexpr int kNoSite = 1;                      // a panel's run without site or link
constexpr int kNoPanelMemory = -13;             // a maintenance panel could not be made
constexpr int kBadHeader = -1;                  // a firmware header too short or of no known kind
constexpr int kEnvNoLink = -1;                  // environment: no site or no link
constexpr int kEnvNoValue = -1;                 // environment: the answer carried no value
constexpr int kNotStarted = -1;                 // a panel's worker did not start
} // namespace maint

// Project file reader and loader.
namespace projread {
constexpr int kBufferFolderEmpty = -3;          // the buffer folder setting is empty
constexpr int kNoProjectName = -3;              // the path gives no project name
constexpr int kOpenFailed = -7;                 // the project or template file cannot be opened
constexpr int kShortHeader = -8;                // fewer than 96 header bytes
constexpr int kBadMagic = -9;                   // wrong magic
constexpr int kHeaderChecksum = -10;            // header checksum mismatch
constexpr int kShortRead = -11;                 // short read of a directory entry or a payload
constexpr int kTagMissing = -12;                // a required tag is missing
constexpr int kNoMemory = -13;                  // no memory for a payload or the transfer buffer
constexpr int kPayloadCrc = -14;                // payload CRC-32 mismatch
constexpr int kPayloadException = -15;          // exception while reading a payload
constexpr int kRefused = -38;                   // refused, or a byte-stream failure
constexpr int kHostLinkUnreadable = -301;       // the host-link settings cannot be read
} // namespace projread

// Project file writer.
namespace projwrite {
constexpr int kCreateFailed = -1;               // the file or a source cannot be opened, or the directory overflows
constexpr int kRefused = -38;                   // a password of the wrong length
constexpr int kWriteFailed = -2;                // a header, placeholder or payload write failed
constexpr int kNoMemory = -2;                   // no memory for the transfer buffer
constexpr int kCopyFailed = -3;                 // read or write failure while copying a file tag
} // namespace projwrite

// Project records, options and their helpers.
namespace project {
constexpr int kBadProperty = -3;                // bad property name or value
constexpr int kTextTooLong = -3;                // a message text longer than 2046 characters
constexpr int kNotSupported = -3;               // an operation or layout the record cannot send
constexpr int kUnknownOperation = -1;           // a mode text or mask that names no operation
constexpr int kNoFixedOperation = -2;           // no operation fixed (empty mode text, no factory mode)
constexpr int kModuleNotLoaded = -2;            // a helper library could not be loaded
constexpr int kLibraryNotLoaded = -18;          // the chip's checksum library cannot be loaded
constexpr int kTempFileFailed = -20;            // a chip file cannot be saved to its temporary file
constexpr int kZeroKeyRefused = -46;            // an all-zero RPMB key is refused
constexpr int kNoMemory = -13;                  // no memory for a work block
constexpr int kRefused = -38;                   // refused, or a byte-stream failure
} // namespace project

// Chip database lookups.
namespace chipdb {
constexpr int kOpenFailed = -16;                // the database cannot be opened
constexpr int kQueryFailed = -17;               // a statement failed or found no row
constexpr int kNoDatabase = -302;               // no database file for the programmer model
constexpr int kNotUnique = -303;                // no chip, or several, for a name and adapter
} // namespace chipdb

// Option extension database.
namespace optdb {
constexpr int kNotOpen = -2;                    // the database is not open
constexpr int kDuplicate = -6;                  // several rows with the same name
constexpr int kAdapterMissing = -7;             // the adapter name is not in the database
constexpr int kUpgradeFailed = -8;              // adding the missing column failed
} // namespace optdb

// Block-map parsers (ALV and ALVF files).
namespace blockmap {
constexpr int kTooShort = -1;                   // fewer bytes than a header, or no room for another entry
constexpr int kBadMagic = -2;                   // wrong magic
constexpr int kAddressTooWide = -2;             // an address that does not fit in 32 bits
constexpr int kBadHeaderSize = -3;              // header or record size is not the known one
constexpr int kBadBlockSize = -4;               // block size or record count out of range
constexpr int kBadChecksum = -5;                // record sum or entry count mismatch
constexpr int kBadKind = -6;                    // an entry of unknown kind
constexpr int kBadAddress = -7;                 // an entry address out of order or range
} // namespace blockmap

// Settings record and run log.
namespace settings {
constexpr int kRequiredEmpty = -3;              // a required text is empty
constexpr int kTextTooLong = -3;                // a message text of 2047 characters or more
constexpr int kLogPathMissing = -40;            // the parent of the log folder does not exist
constexpr int kWriteFailed = -38;               // a settings write failed
constexpr int kLogRootUnlisted = -38;           // the log root cannot be listed
} // namespace settings

// Text and byte helpers.
namespace text {
constexpr int kBufferTooSmall = -2;             // the output does not fit the caller's buffer
} // namespace text

// Data buffer library (DataPane).
namespace datapane {
constexpr int kBufferTooSmall = -2;             // the output does not fit the caller's area; ask again with more
constexpr int kMapFailed = -2;                  // a region file cannot be mapped
constexpr int kNoFileInfoZone = -2;             // no region named "FileInfo"
constexpr int kUnmapFailed = -2;                // the previous view cannot be unmapped
constexpr int kViewFailed = -3;                 // a view into a region cannot be mapped
} // namespace datapane

// Host of the Device Option dialog (CDlgOption in the project layer).
namespace optionhost {
constexpr int kNotLoaded = -18;                 // OptionPane is not loaded
constexpr int kPaneFailed = -41;                // OptionPane cannot be loaded, or its dialog failed
constexpr int kNoChecksumLibrary = -305;        // the chip's checksum plug-in file is missing
} // namespace optionhost

// Tagged container of configuration and option files (CCfgFile).
namespace cfgfile {
constexpr int kOpenFailed = -1;                 // the file cannot be created or opened; bad block type; no entry
constexpr int kBadType = -1;                    // a block type outside 1 to 5
constexpr int kDirectoryFull = -1;              // more blocks than the header reserves slots for
constexpr int kNoEntry = -1;                    // no block of that type, or no entry given
constexpr int kWriteFailed = -2;                // a write failed (or no memory for the copy buffer)
constexpr int kBadMagic = -2;                   // the header's magic is not the container's
constexpr int kBlockCrc = -2;                   // a block read into memory fails its CRC-32
constexpr int kHeaderSum = -3;                  // the header sum does not match
constexpr int kCopyFailed = -3;                 // reading or writing a block failed, or it lies outside the file
constexpr int kExtractCrc = -3;                 // an extracted block fails its CRC-32
constexpr int kExtractFailed = -4;              // reading or writing an extracted block failed
} // namespace cfgfile

// Resource pack reader (its last-result word).
namespace respack {
constexpr int kOpenFailed = -1;                 // the pack cannot be opened
constexpr int kNotFound = -2;                   // no entry of that name
constexpr int kReadFailed = -3;                 // an entry cannot be read
constexpr int kTooLarge = -4;                   // an entry above the size limit
} // namespace respack

// Site jobs (CSiteJob) and their results.
namespace site {
constexpr int kNoStatistics = -3;               // the operation has no statistics slot, or no site is shown
constexpr int kNoActiveAdapter = -3;            // no adapter is switched on
constexpr int kBadSocketCount = -3;             // socket results for fewer than 1 or more than 8 sockets
constexpr int kUnknownModel = -3;               // no socket count is known for the site's model
constexpr int kSerialConflict = -3;             // the project's own serial-number setting excludes the generator's
constexpr int kLinkLost = -36;                  // the link went away during the serial-number step
constexpr int kNoLink = -38;                    // no site, no link, or no project on the site
constexpr int kCountdownUsedUp = -39;           // the operation's countdown is used up
constexpr int kNoSerialNumber = -44;            // a socket got no serial number
constexpr int kSerialEnd = -45;                 // no socket got a serial number (end index reached)
constexpr int kSerialNotVerified = -49;         // Verify: the chips' serial numbers could not be checked with the server
constexpr int kUIDNotChecked = -49;             // Program: the chips' UIDs could not be checked with the server for repeats
constexpr int kSNInsertRefused = -50;           // the server refused a passed chip's serial-number record (insert result 0)
constexpr int kBreakPointNotSaved = -51;        // Program: the SN break point with the job's numbers taken could not be saved
constexpr int kAutoStart = -43;                 // the automatic-start poll found a reason to start
constexpr int kBusy = -1;                       // a job is still being evaluated, or no worker could be had
constexpr int kEvaluating = 1;                  // the evaluation waits for the server's insert results
} // namespace site

// Report model.
namespace report {
constexpr int kNoRecord = -3;                   // the site has no record in the report
constexpr int kNoMemory = -13;                  // the record could not be made
// Automatic report save.
constexpr int kNotSaved = 1;                    // report saving is off: nothing written
constexpr int kWriteFailed = -1;                // a report file cannot be written
constexpr int kNoConfig = -2;                   // ReportLib/ReportConfig.json does not exist
constexpr int kConfigOpenFailed = -3;           // it exists but cannot be read
constexpr int kConfigTooLarge = -4;             // no room for its text (over 1 MiB)
constexpr int kConfigNotJson = -5;              // its text is not valid JSON
constexpr int kPluginNotLoaded = -100;          // the customer plug-in cannot be loaded (or is not a bare name)
constexpr int kPluginNoEntry = -101;            // it has no QJ_CreateCustomReport
} // namespace report

// Automation links and the handler serial protocol.
namespace automation {
constexpr int kNoLink = -200;                   // the configured link could not be created or opened
constexpr int kCloseFailed = -201;              // the link refused to close
constexpr int kUnknownSite = -1;                // the automatic site name is not one of the link's
constexpr int kBufferSmall = -1;                // more enable bytes than the caller's buffer holds
constexpr int kPortOpenFailed = -2;             // the serial port cannot be opened
constexpr int kSettingsRefused = -4;            // the port refused the line settings
constexpr int kReaderFailed = -5;               // the port's reader cannot start
constexpr int kPackageError = -7;               // reply too long, too short or with a wrong CRC
constexpr int kReplyTimeout = -8;               // no reply within the timeout
constexpr int kWriteIncomplete = -9;            // the request line was not written completely
constexpr int kBadLine = -10;                   // reply line not valid hex
constexpr int kErrorReply = -11;                // error reply, or the reply names another module
constexpr int kNotSupported = -38;              // the operation does not apply to this link
constexpr int kNotThisMode = -1;                // Open with a mode the link does not serve
constexpr int kKPortNotReady = -4;              // KProtocal: the port refused its settings or a purge
constexpr int kKReaderFailed = -7;              // KProtocal: the port's reader cannot start
constexpr int kWriteFailed = -1;                // a command was not written completely
constexpr int kNoModules = -1;                  // the PLC gives no module (count 0 or unreadable)
constexpr int kModuleBeyondPlc = -1;            // a PLC module number beyond the eight the program drives
constexpr int kPlcRefused = -12;                // the PLC answered NAK
constexpr int kPlcNoAnswer = -13;               // the PLC said nothing within the timeout
constexpr int kPlcBadChecksum = -14;            // the PLC's answer failed its checksum
constexpr int kPlcBadAnswer = -15;              // the PLC's answer is cut short or not of the protocol
constexpr int kPlcNotOpen = -16;                // the PLC line is not open
constexpr int kPlcBadDevice = -17;              // a device name or count outside the PLC's registers
constexpr int kPlcWriteFailed = -18;            // a request was not written to the line completely
} // namespace automation

// The handler task file (.htask) and the task text built from it.
namespace htask {
constexpr int kParseFailed = -1;                // not JSON, or not one JSON object
constexpr int kWriteFailed = -1;                // the file cannot be written
} // namespace htask

// Site windows.
namespace siteui {
constexpr int kNoMemory = -13;                  // no memory for a window
} // namespace siteui

// Remote-control server.
namespace rmt {
constexpr int kUnknownCommand = -1;             // no such command, or a JSON text that does not parse
constexpr int kEmptyRequest = -3;               // the request is empty or unreadable
constexpr int kNoMemory = -13;                  // no memory for the request's bytes
constexpr int kFailed = -38;                    // site not found, worker not started, command failed
constexpr int kSiteNotSetUp = -38;              // a job's chips on a site whose set-up failed (no project on it)
constexpr int kIceInit = -1;                    // the communicator could not be made
constexpr int kIceError = -2;                   // an Ice exception ended the server
constexpr int kTextThrown = -3;                 // a text was thrown
constexpr int kIceDestroy = -4;                 // destroying the communicator threw
constexpr int kUnknownError = -6;               // anything else was thrown
constexpr int kSemaphore = -8;                  // the ready semaphore could not be released
} // namespace rmt

// The file-parser library FormatDeck (QJ_ParserFile answers) and its binding.
namespace formatdeck {
constexpr int kBadRequest = -1;                 // null request, path or target; an entry point not bound
constexpr int kOpenFailed = -2;                 // the file cannot be opened or read
constexpr int kUnknownParser = -3;              // no parser of that name, or the format is not identified
constexpr int kSyntax = -4;                     // a malformed record (line)
constexpr int kChecksum = -5;                   // a record's checksum does not match
constexpr int kWriteShort = -6;                 // the target took fewer bytes than given
constexpr int kTooLarge = -7;                   // a text file above the size the library reads
constexpr int kLibraryMissing = -41;            // FormatDeck cannot be loaded
constexpr int kExportMissing = -1;              // an entry point is missing
} // namespace formatdeck

// Project creation from parameters or a template, and its buffer preparation.
namespace projcreate {
constexpr int kJsonTarget = -1;                 // a JSON target file or template parameter text is invalid
constexpr int kChipDataFailed = -1;             // the chip record could not be written as a payload
constexpr int kNoChecksumTag = -1;              // the template lacks its checksum plug-in tag
constexpr int kNandFileFailed = -1;             // a NAND mode file or data file cannot be loaded
constexpr int kBadParameter = -3;               // unknown category, unbalanced braces, bad file value
constexpr int kEmptyFilePath = -3;              // a file-import record without a path
constexpr int kSwapNotSupported = -3;           // word swap or byte+word swap while parsing
constexpr int kRemapFailed = -3;                // the remapping view could not be set up
constexpr int kNoDrvShared = -3;                // DrvShared lacks GetDlgCfgDefaultValue
constexpr int kTemplateOpen = -7;               // the template file cannot be opened
constexpr int kTagMissing = -12;                // a required template tag is missing
constexpr int kNoMemory = -13;                  // no memory for a copy
constexpr int kShortParameter = -38;            // a parameter text with fewer than two strings
constexpr int kRefused = -38;                   // default configuration, checksum, system information or map refused
constexpr int kChecksumMismatch = -101;         // a default-configuration checksum differs
constexpr int kHostLinkUnreadable = -301;       // the host-link settings cannot be read
constexpr int kNoDriverFile = -304;             // neither driver XML nor driver library for the chip
constexpr int kPluginNotTrusted = -305;         // the template's checksum plug-in matches no shipped one
} // namespace projcreate

// eMMC image files (.emimg).
namespace emimg {
constexpr int kShort = -1700;                   // short read, bad section table or section length
constexpr int kBadMagic = -1701;                // the magic is not "MIF"
constexpr int kBadCrc = -1703;                  // header or section CRC mismatch
constexpr int kBadVersion = -1704;              // format version not 2
constexpr int kNoMemory = -12;                  // no memory for a section
} // namespace emimg

// Security solutions: start-up, device security requests (request 164).
namespace security {
constexpr int kStarted = 1;                     // Init: the named solution was started
constexpr int kNotStarted = 0;                  // Init: not started (or no such solution)
constexpr int kBound = 1;                       // a client library and all its entry points
constexpr int kNotBound = 0;                    // the library or an entry point is missing
constexpr int kConnectFailed = -1;              // kit start-up: secureConnectInit failed
constexpr int kChainFailed = -2;                // kit start-up: getCACertChain failed
constexpr int kChainChecksum = -3;              // kit start-up: the chain's checksum differs
constexpr int kChainFormat = -4;                // kit start-up: the chain is not three texts
constexpr int kSdkInitFailed = -1;              // chip-key start-up failed or was cancelled
constexpr int kFailed = -1;                     // a request handler failed
constexpr int kNoRequestMemory = -3;            // no memory for the request data
constexpr int kNoMemory = -21;                  // no memory (reply status 12)
constexpr int kTooLittleData = -27;             // too little data (reply status 13)
constexpr int kShortPayload = -15;              // the payload ended before its fields
constexpr int kNotServed = -26;                 // a sub-command this program does not serve
constexpr int kReplyTooLarge = -2;              // the reply size is above the link's message cap
constexpr int kHexIllegal = -1;                 // a text with a character that is not a hex digit
constexpr int kHexTooLong = -2;                 // a hex text beyond its byte buffer
constexpr int kNandSize = -3;                   // NAND page: input not 2048 or output not 2112
constexpr int kNandNoEncoder = -1;              // NAND page: no encoder library or export
constexpr int kNandNoMemory = -13;              // NAND page: no memory for the output
constexpr int kCardRefused = -1;                // key release: mother card, chip list or PIN refused
constexpr int kSignerMissing = -1;              // signing: no RSASign library or export
constexpr int kSignerNoMemory = -13;            // signing: no memory for the answer
} // namespace security

// MES record, work-order break point and workbook lookups.
namespace mes {
constexpr int kStreamFailed = -28;              // the break point's byte stream could not be built
constexpr int kBreakpointOpen = -29;            // the break point cannot be opened or written
constexpr int kBreakpointShort = -30;           // the break point reads short or ends inside a field
constexpr int kBreakpointCheck = -101;          // the break point's check value is wrong
constexpr int kWorkbookOpen = -16;              // a workbook cannot be opened
constexpr int kBarcodeLength = -38;             // a barcode of the wrong length
constexpr int kLookupFailed = -100;             // header wrong, key not found or found more than once
constexpr int kBadProjectName = -1;             // a project name that is no bare file name
constexpr int kProjectUnchanged = 1;            // Pelkor: the product's project is the one downloaded before
constexpr int kPelkorFailed = -1;               // Pelkor: a connector call failed (logged)
} // namespace mes

} // namespace rcode
