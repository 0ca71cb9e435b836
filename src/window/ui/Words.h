#pragma once
// The window's words go through Qt's translation system under this context,
// with the Polish text as the source: without a translation installed they
// are the Polish texts exactly as written.
#include <QCoreApplication>

class Words {
    Q_DECLARE_TR_FUNCTIONS(Words)
};
