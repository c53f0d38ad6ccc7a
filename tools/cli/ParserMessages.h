#pragma once

#include <QTranslator>

namespace cli {

// Spanish texts for the few messages of QCommandLineParser that the tools show, worded like the
// tools' own messages. Installed by a tool's main() on its application, so that the tools need
// no translation catalogue on the machine.
class ParserMessages : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
};

} // namespace cli
