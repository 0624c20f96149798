// The EASI driver's tests: the shared card behind the device double, and an EASI host that
// records what the driver calls back.
#pragma once

#include "easi_driver.h"
#include "fake_card.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace easi_test {

using vexa::testing::DeviceDouble;
using vexa::testing::DeviceReply;

// The host's callback object, also the driver's outer unknown when aggregated.
class RecordingHost : public IEasiHost {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    if (inner) return inner->QueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

  LONG STDMETHODCALLTYPE halfBufferDone(LONG half) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      halves_.push_back(half);
      threads_.push_back(GetCurrentThreadId());
    }
    if (onCallback) onCallback(half);
    return 0;
  }

  std::vector<LONG> halves() const {
    std::lock_guard<std::mutex> guard(lock_);
    return halves_;
  }
  std::vector<DWORD> threads() const {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_;
  }
  void forget() {
    std::lock_guard<std::mutex> guard(lock_);
    halves_.clear();
    threads_.clear();
  }

  std::atomic<long> references{1};
  IUnknown* inner = nullptr;
  std::function<void(LONG)> onCallback;

private:
  mutable std::mutex lock_;
  std::vector<LONG> halves_;
  std::vector<DWORD> threads_;
};

}  // namespace easi_test
