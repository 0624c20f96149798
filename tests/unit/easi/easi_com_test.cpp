// The COM server: entry points, factories, aggregation and the unload counts.
#include "easi_class_factory.h"
#include "easi_test_support.h"

#include <gtest/gtest.h>

using namespace easi_test;

namespace {

// Tests the module's entry points and class factory through their return codes and reference
// counts. DllGetClassObject hands out a new factory, even for a class identifier other than the
// driver's. The factory's CreateInstance builds drivers either plain or aggregated on a host.
// DllCanUnloadNow is expected to return S_OK once every factory, driver and server lock has gone.
// Each test releases everything it obtains, so the next test starts with an unloadable module. The
// identifier below is an arbitrary one that is not the driver's.
const CLSID someClass = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Returns a factory holding one reference, which the caller must Release. It uses EXPECT rather
// than ASSERT because gtest's ASSERT cannot be used in a function that returns a value.
IClassFactory* newFactory() {
  void* out = nullptr;
  EXPECT_EQ(DllGetClassObject(someClass, IID_IClassFactory, &out), S_OK);
  return static_cast<IClassFactory*>(out);
}

TEST(EasiComServer, AnyClassIsServedButOnlyFactoryInterfaces) {
  // A non-null sentinel, so the next check can tell that a refused request leaves the out pointer
  // as it was.
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(DllGetClassObject(IID_IEasiDriver, IID_IEasiDriver, &out), E_NOINTERFACE);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  // A null out pointer is answered with E_OUTOFMEMORY. The S_OK from DllCanUnloadNow afterwards
  // shows that neither failure left an object alive.
  EXPECT_EQ(DllGetClassObject(someClass, IID_IClassFactory, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  ASSERT_EQ(DllGetClassObject(CLSID_EasiDriver, IID_IUnknown, &out), S_OK);
  auto* asUnknown = static_cast<IClassFactory*>(out);
  void* factory = nullptr;
  // Returns the same pointer and takes a second reference, which is why the two Releases below
  // count down 1, then 0.
  EXPECT_EQ(asUnknown->QueryInterface(IID_IClassFactory, &factory), S_OK);
  EXPECT_EQ(factory, out);
  // Unlike DllGetClassObject above, the factory's QueryInterface nulls the out pointer when it
  // refuses.
  EXPECT_EQ(asUnknown->QueryInterface(IID_IEasiDriver, &factory), E_NOINTERFACE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(asUnknown->Release(), 1u);
  EXPECT_EQ(asUnknown->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(EasiComServer, EachCallMakesItsOwnFactoryAndKeepsTheModuleLoaded) {
  IClassFactory* first = newFactory();
  IClassFactory* second = newFactory();
  // AddRef and Release report 2 and 1 for each factory, so each one starts with a single reference
  // of its own.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(second->AddRef(), 2u);
  EXPECT_EQ(second->Release(), 1u);

  // Either live factory keeps the module loaded, and S_OK comes only after both are released.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  first->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  second->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(EasiComServer, LockServerHoldsTheModuleAfterEveryObjectHasGone) {
  IClassFactory* factory = newFactory();
  // The lock outlives the factory that took it: after the last Release the module still cannot
  // unload.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  // A different factory drops the lock, so the lock count belongs to the module, not to one
  // factory object.
  factory = newFactory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(EasiComServer, AnAggregatingHostGetsOnlyTheNonDelegatingUnknown) {
  RecordingHost host;
  IClassFactory* factory = newFactory();
  void* out = reinterpret_cast<void*>(0x1234);
  // Aggregated creation for any interface other than IUnknown is refused, and here the out pointer
  // is cleared.
  EXPECT_EQ(factory->CreateInstance(&host, IID_IEasiDriver, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(&host, IID_IClassFactory, &out), CLASS_E_NOAGGREGATION);

  // Asking for IUnknown yields the inner unknown. Its own count starts at 1, as the AddRef and
  // Release pair below shows, and the host's count stays at 1.
  ASSERT_EQ(factory->CreateInstance(&host, IID_IUnknown, &out), S_OK);
  factory->Release();
  auto* inner = static_cast<IUnknown*>(out);
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(host.references.load(), 1);

  // The driver's interface counts on the host's unknown, not on the driver.
  void* driverOut = nullptr;
  // This reference is taken on the host, which goes from 1 to 2. The inner unknown still counts 2,
  // then 1, below.
  ASSERT_EQ(inner->QueryInterface(IID_IEasiDriver, &driverOut), S_OK);
  auto* driver = static_cast<IEasiDriver*>(driverOut);
  EXPECT_EQ(host.references.load(), 2);
  driver->AddRef();
  EXPECT_EQ(host.references.load(), 3);
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
  // Both host-side references go back to the host, leaving it at 1. The inner unknown alone keeps
  // the driver.
  driver->Release();
  driver->Release();
  EXPECT_EQ(host.references.load(), 1);

  // Its QueryInterface is the host's.
  void* viaDriver = nullptr;
  host.inner = inner;
  // The driver's QueryInterface for IUnknown comes back as the host's own pointer, and
  // host.Release returns the reference it took.
  ASSERT_EQ(driver->QueryInterface(IID_IUnknown, &viaDriver), S_OK);
  EXPECT_EQ(viaDriver, static_cast<IUnknown*>(&host));
  host.Release();

  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // The inner unknown's last reference is what held the module. Dropping it to 0 lets
  // DllCanUnloadNow answer S_OK.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(EasiComServer, AnUnaggregatedDriverCountsOnItselfAndARefusedOneGoesAtOnce) {
  IClassFactory* factory = newFactory();
  void* out = nullptr;
  // Unaggregated, an interface the driver lacks is refused with E_NOINTERFACE and a null out
  // pointer. The S_OK below shows the refused driver was destroyed at once.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  factory = newFactory();
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IEasiDriver, &out), S_OK);
  factory->Release();
  auto* driver = static_cast<IEasiDriver*>(out);
  // The driver counts on itself: 1 from creation, 2 after AddRef. It reports "unknown" names
  // because it was never opened, and the second Release to 0 destroys it.
  EXPECT_EQ(driver->AddRef(), 2u);
  EXPECT_EQ(driver->Release(), 1u);
  EXPECT_STREQ(driver->getChannelName(0, 0), "unknown");
  EXPECT_EQ(driver->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(EasiComServer, ReleasingARunningDriverStopsItAndEndsItsThreadFirst) {
  FakeCard card;
  RecordingHost host;
  IClassFactory* factory = newFactory();
  void* out = nullptr;
  ASSERT_EQ(factory->CreateInstance(&host, IID_IUnknown, &out), S_OK);
  factory->Release();
  auto* inner = static_cast<IUnknown*>(out);
  void* driverOut = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IEasiDriver, &driverOut), S_OK);
  auto* driver = static_cast<IEasiDriver*>(driverOut);
  driver->Release();  // the host's own reference; the inner unknown keeps the driver

  ASSERT_EQ(driver->openDriver(), 0);
  ASSERT_EQ(driver->prepare(0, 0), 0);
  ASSERT_EQ(driver->startStream(), 0);
  host.forget();

  card.endStreamingThread();
  // The final Release of a running driver both calls the host for two halves and brings the stop
  // requests to 3, counting prepare's. It also closes the device handle once.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(host.halves().size(), 2u);
  EXPECT_EQ(card.sent(IOCTL_VV_STOP), 3u);
  EXPECT_EQ(card.device.closedCount(), 1u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
