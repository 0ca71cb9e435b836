// Qt's own texts follow the system's language; the program's own stay Polish.
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "support/WindowTest.h"
#include "ui/FileDialog.h"
#include "ui/Forms.h"

namespace {

class Translations : public WindowTest {
protected:
    void TearDown() override {
        loadToolkitTranslations(QLocale::c());
        WindowTest::TearDown();
    }
    static std::string buttonTexts(QDialog* d) {
        QStringList texts;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->isVisible()) texts << b->text();
        texts.sort();
        return texts.join('|').toStdString();
    }
};

TEST_F(Translations, ToolkitTextsInTheSystemLanguageProgramTextsInPolish) {
    struct Case {
        const char* locale;
        const char* boxButtons;  // sorted, joined by '|'
        const char* saveDialogButtons;
        const char* lookIn;
    };
    const Case cases[] = {
        {"pl_PL", "&Nie|&Tak", "&Zachowaj|Anuluj", "Szukaj w:"},
        {"en_US", "&No|&Yes", "&Save|Cancel", "Look in:"},
    };
    TForm1::messageBoxHook = nullptr;
    FileDialog::hook = nullptr;
    makeWindow();
    w->state.recCount = 1;  // the save dialog opens only over a recording
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        loadToolkitTranslations(QLocale(c.locale));

        std::string buttons;
        QString text, title;
        const QString question = QString::fromUtf8("Czy chcesz zamknąć program ?");
        withModal([&] { EXPECT_EQ(w->messageBox(question, MB_YESNO | MB_ICONQUESTION), IDNO); },
                  [&](QDialog* d) {
                      buttons = buttonTexts(d);
                      text = qobject_cast<QMessageBox*>(d)->text();
                      title = d->windowTitle();
                      d->reject();
                  });
        EXPECT_EQ(buttons, c.boxButtons);
        EXPECT_EQ(text, question);
        EXPECT_EQ(title, "Parvolin 1.2.2");

        QString lookIn;
        withModal([&] { w->Button5Click(); },
                  [&](QDialog* d) {
                      buttons = buttonTexts(d);
                      lookIn = d->findChild<QLabel*>("lookInLabel")->text();
                      title = d->windowTitle();
                      d->reject();
                  });
        EXPECT_EQ(buttons, c.saveDialogButtons);
        EXPECT_EQ(lookIn.toStdString(), c.lookIn);
        EXPECT_EQ(title, "Zapisz jako ...");
    }
}

}  // namespace
