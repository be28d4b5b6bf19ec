// The package Gainpilot from the program folder: its class is there while
// it is loaded and gone when it is unloaded; it exports its three instance
// variables and nothing else of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/ClassRegistry.h"
#include "platform/Paths.h"
#include "tuning/TuningHost.h"

TEST(GainpilotPackage, RegistersWhileLoaded) {
  const std::string path = zplat::ResolveStoredPath(zplat::ProgramDir(), "Gainpilot.bpl");
  EXPECT_FALSE(zplat::IsClassRegistered(kGainAssistClassName));
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_TRUE(zplat::IsClassRegistered(kGainAssistClassName));
  for (const char* v : {"_GainAssistForm", "_MessageDialogForm", "_ConfigGasiForm"}) {
    void** p = static_cast<void**>(dlsym(h, v));
    ASSERT_NE(p, nullptr) << v;
    EXPECT_EQ(*p, nullptr);
  }
  EXPECT_EQ(dlsym(h, "RunWizard"), nullptr);
  {
    std::unique_ptr<QWidget> w(zplat::CreateForm(kGainAssistClassName, nullptr));
    auto* form = dynamic_cast<TGainAssistBase*>(w.get());
    ASSERT_NE(form, nullptr) << "one base class across the package boundary";
    TTraceMode m;
    form->GetTraceMode(m);
    EXPECT_EQ(m.Running, 0);
    EXPECT_EQ(form->objectName(), "GainAssistForm");
  }
  EXPECT_EQ(dlclose(h), 0);
  EXPECT_FALSE(zplat::IsClassRegistered(kGainAssistClassName)) << "unregistered when unloaded";
  h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(zplat::IsClassRegistered(kGainAssistClassName)) << "and back on the next load";
  dlclose(h);
}
