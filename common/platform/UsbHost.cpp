/*
 * Keeps a last error number for the calling thread and turns the layer's error numbers into
 * English text. Reading the number does not clear it, so it stays until the same thread stores
 * another.
 */
#include "UsbHost.h"

namespace {
// Separate for each thread, so a failure on one cannot overwrite the code another is about to
// read.
thread_local uint32_t t_lastError = 0;
}

uint32_t UsbGetLastError() { return t_lastError; }

void UsbSetLastError(uint32_t code) { t_lastError = code; }

std::string UsbErrorText(uint32_t code)
{
    switch (code) {
    case USB_ERROR_SUCCESS: return "The operation completed successfully.";
    case USB_ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case USB_ERROR_ACCESS_DENIED: return "Access is denied.";
    case USB_ERROR_INVALID_DATA: return "The data is invalid.";
    case USB_ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case USB_ERROR_SEM_TIMEOUT: return "The semaphore timeout period has expired.";
    case USB_ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case USB_ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case USB_ERROR_DEVICE_NOT_CONNECTED: return "The device is not connected.";
    case USB_ERROR_NOT_FOUND: return "Element not found.";
    default: return std::string();
    }
}
