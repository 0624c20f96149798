/*
 * Wraps one handle to the card driver and the StreamConfig record it trades with it. open creates
 * the handle, accepts only a driver that answers version 0, then sends the half-buffer size and
 * takes the driver's channel counts and buffer addresses back into the same record. setBuffers
 * resends a size the same way. Every reply passes through clampChannelCounts before anyone reads
 * it. The clock calls are single requests on the open handle, and close can run any number of
 * times; the destructor runs it too.
 */
#include "device_link.h"

#include <string.h>

// A synchronous request (no OVERLAPPED) whose reply length is handed back even when the request
// fails, so callers can test the length on its own; returned may be null.
BOOL deviceRequest(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) {
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(handle, code, in, inSize, out, outSize, &bytes, nullptr);
  if (returned) *returned = bytes;
  return ok;
}

// Until open succeeds the handle is invalid and the zeroed record reports no channels.
DeviceLink::DeviceLink() : handle(INVALID_HANDLE_VALUE) { memset(&config, 0, sizeof config); }

DeviceLink::~DeviceLink() { close(); }

OpenResult DeviceLink::open(DWORD bufferSize) {
  handle = CreateFileA(VV_DEVICE_NAME, 0, 0, nullptr, VV_OPEN_DISPOSITION, VV_OPEN_FLAGS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return NotAvailable;

  // Starting from all ones means a reply that wrote nothing cannot pass as version 0; an empty
  // reply is also refused through bytes == 0.
  DWORD version = 0xFFFFFFFF;
  DWORD bytes = 0;
  if (!deviceRequest(handle, IOCTL_VV_GET_VERSION, nullptr, 0, &version, sizeof version, &bytes) ||
      bytes == 0 || version != 0)
    return VersionMismatch;

  memset(&config, 0, sizeof config);
  // The record holds the size of one half of one channel in bytes, e.g. 256 frames become 1024
  // bytes.
  config.bufferBytes = framesToBytes(bufferSize);
  // The same record goes in and comes back, so the driver overwrites the size and fills in counts,
  // addresses and the status block.
  BOOL ok = deviceRequest(handle, IOCTL_VV_OPEN_STREAM, &config, sizeof config, &config,
                          sizeof config, &bytes);
  // Whatever came back sits in the record, whether the request succeeded or not.
  clampChannelCounts();
  // A failed request or an empty reply both count as the card being held by another client.
  return ok && bytes != 0 ? Ok : InUse;
}

int DeviceLink::setBuffers(DWORD bufferBytes) {
  DWORD bytes = 0;
  BOOL ok = deviceRequest(handle, IOCTL_VV_SET_BUFFERS, &bufferBytes, sizeof bufferBytes, &config,
                          sizeof config, &bytes);
  clampChannelCounts();
  // Unlike open, only a reply that fills the whole record counts, and the answer is 0 for success
  // and 1 otherwise.
  return ok && bytes == sizeof config ? 0 : 1;
}

BOOL DeviceLink::selectInternalClock() {
  return deviceRequest(handle, IOCTL_VV_SELECT_INTERNAL_CLOCK, nullptr, 0, nullptr, 0);
}

BOOL DeviceLink::selectSpdifClock() {
  return deviceRequest(handle, IOCTL_VV_SELECT_SPDIF_CLOCK, nullptr, 0, nullptr, 0);
}

bool DeviceLink::isSpdifSlaved() {
  DWORD mode = 0;
  // A failed request reads as not slaved, the same as a mode of 0.
  return deviceRequest(handle, IOCTL_VV_GET_CLOCK_MODE, nullptr, 0, &mode, sizeof mode) &&
         mode != 0;
}

void DeviceLink::close() {
  // The test makes a second close, or the destructor after close, do nothing.
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
}

// A reply claiming more channels than the record holds would send every caller past its
// entries; the record's own capacity is the most that can be trusted.
void DeviceLink::clampChannelCounts() {
  // E.g. a reply of 64 inputs is cut to 40.
  if (config.numInputs > kMaxStreamChannels) config.numInputs = kMaxStreamChannels;
  if (config.numOutputs > kMaxStreamChannels) config.numOutputs = kMaxStreamChannels;
}
