// Recorded tool outputs under tests/data/, read whole for the parser tables.
#pragma once

#include <QFile>
#include <QString>
#include <QtTest>

// The fixture at data/<path>, as UTF-8 text; a missing fixture stops the test run.
inline QString fixture(const QString& path)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}
