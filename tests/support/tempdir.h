// Every test runs in a temporary current directory of its own.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kodrel::test {

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    static void WriteBytes(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray ReadBytes(const QString& name)
    {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return file.readAll();
    }
    // Makes a name unusable as a file, also for root: a directory of that name.
    static void BlockWithDirectory(const QString& name) { ASSERT_TRUE(QDir().mkdir(name)); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace kodrel::test
