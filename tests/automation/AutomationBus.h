#pragma once
// Surroundings of the bus tests: the real Zorvan4 of the program folder,
// started under the test's private session bus with its settings, ports and
// XDG folders in a temporary folder, every box logged and answered, and the
// simulated controller (protocol plug-in simprot) on COM1.
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "TestEnv.h"

class ZorvanUnderTest {
 public:
  // withSimProt: COM1 uses the protocol plug-in simprot; otherwise the
  // default settings (the real serial plug-in and interface module).
  explicit ZorvanUnderTest(ztest::TestEnv& env, bool withSimProt = true);
  ~ZorvanUnderTest();

  // Extra environment for the program (before Start).
  void SetEnv(const QString& name, const QString& value) { extraEnv_.insert(name, value); }
  // Leaves a variable out of the program's environment (after the above).
  void UnsetEnv(const QString& name) { unsetEnv_ << name; }
  // Starts Zorvan4 with args and waits until its main window is on the bus.
  bool Start(const QStringList& args = {}, int timeoutMs = ztest::kWaitMs);
  // Starts Zorvan4 and returns as soon as the process runs (its start-up
  // scan still ahead).
  bool Launch(const QStringList& args = {});
  // Runs Zorvan4 to its end (registration switches); the exit code.
  int Run(const QStringList& args, int timeoutMs = ztest::kWaitMs);
  bool WaitForExit(int timeoutMs = ztest::kWaitMs);
  // The main window answers a property read on the bus: the program has
  // served what reached it before (messages of one client arrive in order).
  bool Answers() const;
  bool Running() const { return proc_ && proc_->state() != QProcess::NotRunning; }
  int ExitCode() const { return proc_ ? proc_->exitCode() : -1; }

  QString DialogLog() const;
  QString SimLog() const;
  std::string Path(const std::string& name) const { return env_.Path(name); }

 private:
  void WriteSettings(bool withSimProt);
  ztest::TestEnv& env_;
  std::unique_ptr<QProcess> proc_;
  QProcessEnvironment extraEnv_;
  QStringList unsetEnv_;
};

// A client of one automation object.
class AutomationClient {
 public:
  explicit AutomationClient(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(bus) {}
  // CreateInstance on the class object; false with the error in LastError.
  bool Create();
  QDBusMessage Call(const QString& member, const QVariantList& args = {}, int timeoutMs = 25000);
  // The call's single result (invalid on an error reply).
  QVariant Value(const QString& member, const QVariantList& args = {}, int timeoutMs = 25000);
  QVariant Property(const QString& name);
  const QString& Server() const { return server_; }
  const QString& ObjectPath() const { return path_; }
  QString LastError;

 private:
  QDBusConnection bus_;
  QString server_, path_;
};

bool NameHasOwner(const QString& name);
