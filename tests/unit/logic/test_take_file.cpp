// A command-line take whose folder changed under it while it was recorded:
// kept where it really is, and the name given is that place.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <string>

#include "files/TakeFile.h"

namespace {

QByteArray contents(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(TakeFile, ATakeWhoseFolderMovedOrWentIsKeptWhereItIsAndNamedSo) {
    const QByteArray take("\xF0\x41\x10\x42\x12\x00\xF7", 7);
    struct Case {
        const char* what;
        std::function<void(QDir&)> change;
        const char* keptIn;  // folder the kept name must lie in, under the test's folder
    };
    const Case cases[] = {
        {"removed", [](QDir& d) { ASSERT_TRUE(QDir(d.filePath("dumps")).removeRecursively()); }, "tmp"},
        {"renamed", [](QDir& d) { ASSERT_TRUE(d.rename("dumps", "moved")); }, "moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        QDir d(root.path());
        ASSERT_TRUE(d.mkdir("dumps") && d.mkdir("tmp"));
        qputenv("TMPDIR", d.filePath("tmp").toUtf8());
        TakeFile file;
        ASSERT_TRUE(file.create(d.filePath("dumps/bank.syx").toStdString())) << file.error();
        c.change(d);
        EXPECT_FALSE(file.commit(reinterpret_cast<const uint8_t*>(take.data()), static_cast<size_t>(take.size())));
        const std::string kept = file.kept();
        EXPECT_TRUE(QString::fromStdString(kept).startsWith(d.filePath(c.keptIn) + "/")) << kept;
        EXPECT_EQ(contents(kept), take) << kept;
    }
    qunsetenv("TMPDIR");
}
