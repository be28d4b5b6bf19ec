// Scopelane.so as a host sees it: loading registers "TTraceForm", the form is
// created by class name and driven through the base class, its range
// exceptions reach the host, and unloading removes the name again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <string>

#include "TestEnv.h"
#include "platform/ClassRegistry.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "shared/Messages.h"
#include "tracebase/TraceBasisForm.h"

namespace {
std::string PackagePath() { return zplat::ProgramDir() + "Scopelane.so"; }
}  // namespace

TEST(ScopelanePackage, RegistersWhileLoadedAndTheHostDrivesTheForm) {
  ztest::TestEnv env;
  ASSERT_FALSE(zplat::IsClassRegistered("TTraceForm"));
  void* lib = dlopen(PackagePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_TRUE(zplat::IsClassRegistered("TTraceForm"));
  EXPECT_EQ(dlsym(lib, "_ZN9scopelane10TTraceFormC1EP7QWidget"), nullptr) << "nothing exported";
  {
    int posts = 0;
    zplat::MessageWindow host([&](uint32_t msg, int32_t, int32_t) {
      if (msg == WM_ZV_TRACE_REQUEST) ++posts;
      return 0;
    });
    auto* form = dynamic_cast<TTraceBasisForm*>(zplat::CreateForm("TTraceForm", nullptr));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Grafische Analyse der Antriebsparameter");
    // No curve types: both boxes empty after SetHostWindow.
    form->SetCurveTypes(nullptr, 3);
    form->SetHostWindow(host.Handle(), true);
    EXPECT_EQ(form->findChild<QComboBox*>("Combo_Curve1")->count(), 0);
    EXPECT_EQ(form->findChild<QComboBox*>("Combo_Curve2")->count(), 0);
    // Duplicates are kept, in host order.
    const TCurveTypeEntry twice[] = {{0, "Drehzahl", "rpm"}, {1, "Drehzahl", "rpm"}, {255, "keine", ""}};
    form->SetCurveTypes(twice, 3);
    form->SetHostWindow(host.Handle(), false);
    EXPECT_EQ(form->findChild<QComboBox*>("Combo_Curve1")->count(), 2);
    EXPECT_EQ(form->findChild<QComboBox*>("Combo_Curve2")->count(), 3);
    // The range exceptions cross the package boundary.
    EXPECT_THROW(form->SetBufferRange(5, 1), std::exception);
    EXPECT_THROW(form->SetTriggerDelayMax(70000), std::exception);
    form->SetSampleTime(0.1f);
    TTraceMode m;
    m.SamplePeriod = 7;
    form->GetTraceMode(m);
    EXPECT_EQ(m.Running, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(m.SamplePeriod), 0.1f);
    form->show();
    EXPECT_TRUE(ztest::WaitFor([&] { return posts > 0; })) << "showing posts the request";
    delete form;
  }
  EXPECT_EQ(dlclose(lib), 0);
  EXPECT_FALSE(zplat::IsClassRegistered("TTraceForm")) << "unloading unregisters";
}
