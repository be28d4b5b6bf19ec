// Runs every saved registry file through the reader and a rewrite, so a
// crash, a hang or a lost value on any of them fails ctest.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "RegistryInput.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>...\n", argv[0]);
    return 2;
  }
  QTemporaryDir tmp;
  if (!tmp.isValid()) return 2;
  const std::string dir = QFile::encodeName(tmp.path()).toStdString();
  setenv("ZORVAN_REGISTRY_DIR", dir.c_str(), 1);
  int files = 0;
  for (int k = 1; k < argc; ++k) {
    const auto entries = QDir(QString::fromLocal8Bit(argv[k])).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& fi : entries) {
      QFile f(fi.absoluteFilePath());
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QByteArray data = f.readAll();
      regfuzz::OneInput(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()), dir);
      ++files;
    }
  }
  std::printf("replayed %d registry files\n", files);
  return files > 0 ? 0 : 1;
}
