// What the chunked text search must answer: the search of the whole stream decoded at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextCodec>

// True when the text is in the decoded stream and the match ends after the first `contextBytes`
// bytes (those only come before what is searched). A byte order mark is kept as a character.
inline bool foundInDecodedText(const QByteArray& stream, int contextBytes, const QString& needle,
                               Qt::CaseSensitivity cs)
{
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    QTextCodec::ConverterState whole(QTextCodec::IgnoreHeader);
    const QString text = utf8->toUnicode(stream.constData(), stream.size(), &whole);
    QTextCodec::ConverterState context(QTextCodec::IgnoreHeader);
    const int contextUnits = utf8->toUnicode(stream.constData(), contextBytes, &context).size();
    for (int at = text.indexOf(needle, 0, cs); at >= 0; at = text.indexOf(needle, at + 1, cs))
        if (at + needle.size() > contextUnits)
            return true;
    return false;
}
