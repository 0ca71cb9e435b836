// The window speaks Polish, the texts as written, on every locale; English is
// an explicit choice (a start option or the options menu, stored), and Qt's
// own texts follow the language chosen. Every window text has a finished
// English translation that fits where it is shown.
#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "core/SettingsStore.h"
#include "support/WindowTest.h"
#include "ui/FileDialog.h"
#include "ui/IdentifyDialog.h"
#include "ui/Forms.h"
#include "ui/RequestDialog.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

class Translations : public WindowTest {
protected:
    void TearDown() override {
        setLanguage("pl");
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

TEST_F(Translations, PolishByDefaultEnglishByChoiceAndTheToolkitFollows) {
    struct Case {
        const char* language;
        const char* record;  // Button1's caption
        const char* question;
        const char* boxButtons;  // sorted, joined by '|'
        const char* saveDialogButtons;
        const char* saveTitle;
    };
    const Case cases[] = {
        {"pl", "&Nagraj", "Czy chcesz zamknąć program ?", "&Nie|&Tak", "&Zachowaj|Anuluj", "Zapisz jako ..."},
        {"en", "&Record", "Do you want to close the program?", "&No|&Yes", "&Save|Cancel", "Save as ..."},
    };
    TForm1::messageBoxHook = nullptr;
    FileDialog::hook = nullptr;
    // Whatever the system's locale: only the choice counts.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        setLanguage(c.language);
        makeWindow();
        EXPECT_EQ(w->Button1->text(), QString::fromUtf8(c.record));
        w->state.recording = true;  // the close guard's question
        std::string buttons;
        QString text;
        withModal([&] { w->close(); },
                  [&](QDialog* d) {
                      buttons = buttonTexts(d);
                      text = qobject_cast<QMessageBox*>(d)->text();
                      d->reject();
                  });
        w->state.recording = false;
        EXPECT_EQ(buttons, c.boxButtons);
        EXPECT_EQ(text, QString::fromUtf8(c.question));

        w->state.recCount = 1;  // the save dialog opens only over a recording
        QString title;
        withModal([&] { w->Button5Click(); },
                  [&](QDialog* d) {
                      buttons = buttonTexts(d);
                      title = d->windowTitle();
                      d->reject();
                  });
        EXPECT_EQ(buttons, c.saveDialogButtons);
        EXPECT_EQ(title, QString::fromUtf8(c.saveTitle));
        destroyWindow();
    }
    QLocale::setDefault(QLocale::c());
}

// The choice of the menu remakes the window in that language, keeping what
// it holds, and is stored for the next start; the start option is taken out
// of the arguments before anything else reads them.
TEST_F(Translations, TheChoiceIsStoredAndTheStartOptionTakenOut) {
    makeWindow();
    w->show();
    w->state.recCount = 3;
    EXPECT_EQ(w->Menu_Opcje->actions().last(), w->Jezyk1->menuAction());
    EXPECT_EQ(w->Jezyk1->title(), QString::fromUtf8("Język / Language"));
    ASSERT_EQ(w->Jezyk1->actions().size(), 2);
    EXPECT_TRUE(w->Jezyk1->actions()[0]->isChecked());  // Polski
    struct Step {
        int item;
        const char* record;
        const char* count;
    };
    const Step steps[] = {{1, "&Record", " Recorded: 3 bytes."}, {0, "&Nagraj", " Zarejestrowano: 3 bajtów."}};
    for (const Step& s : steps) {
        w->Jezyk1->actions()[s.item]->trigger();
        settle();
        w = Form1;
        EXPECT_EQ(w->Button1->text(), s.record);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->Jezyk1->actions()[s.item]->isChecked());
        EXPECT_EQ(w->state.recCount, 3);
        EXPECT_EQ(w->statusText(0), s.count);
        EXPECT_EQ(Form2->windowTitle(), s.item ? "Settings" : "Ustawienia");
        // Made anew with the window, not left to go with the old one.
        ASSERT_EQ(identifyDialog->parentWidget(), w);
        EXPECT_EQ(identifyDialog->windowTitle(), s.item ? "Who is connected" : QString::fromUtf8("Kto jest podłączony"));
    }
    EXPECT_TRUE(boxes.empty());
    w->Jezyk1->actions()[1]->trigger();
    settle();
    w = Form1;
    EXPECT_EQ(settings::storedLanguage(), "en");
    destroyWindow();
    startLanguage(QString());
    EXPECT_EQ(language(), "en");
    startLanguage("pl");  // an option wins over the stored choice
    EXPECT_EQ(language(), "pl");

    struct Case {
        std::vector<const char*> given;
        const char* language;
        std::vector<const char*> left;
    };
    const std::vector<Case> cases = {
        {{"parvolin", "--lang", "en"}, "en", {"parvolin"}},
        {{"parvolin", "--lang=pl", "bank.syx"}, "pl", {"parvolin", "bank.syx"}},
        {{"parvolin", "send", "x.syx", "--lang", "en", "--port", "1"}, "en", {"parvolin", "send", "x.syx", "--port", "1"}},
        {{"parvolin", "--lang", "de"}, "?", {"parvolin"}},
        {{"parvolin", "list"}, "", {"parvolin", "list"}},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.given) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        int argc = static_cast<int>(c.given.size());
        EXPECT_EQ(takeLanguageOption(argc, argv.data()), c.language);
        std::vector<std::string> left(argv.begin(), argv.begin() + argc);
        EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end()));
        EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
    }
}

// A text of the window without an English translation, or with one still
// marked unfinished, fails here: a copy of the translation is brought up to
// date with the sources as a translator would, and must then be complete.
TEST_F(Translations, EveryWindowTextHasAFinishedEnglishTranslation) {
    QTemporaryDir tmp;
    const QString ts = tmp.filePath("parvolin_en.ts");
    ASSERT_TRUE(QFile::copy(PARVOLIN_SOURCE_DIR "/translations/parvolin_en.ts", ts));
    QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.start(PARVOLIN_LUPDATE, {"-silent", "-no-obsolete", "-locations", "none", "-tr-function-alias",
                                     "QT_TRANSLATE_NOOP+=PARVOLIN_WORD", PARVOLIN_SOURCE_DIR "/src/window/ui",
                                     PARVOLIN_SOURCE_DIR "/src/pure/recording", "-ts", ts});
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    QFile f(ts);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("translation")) {
            ++messages;
            const QString type = xml.attributes().value("type").toString();
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            EXPECT_TRUE(type.isEmpty() && !text.isEmpty()) << source.toStdString() << " " << type.toStdString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(messages, 100);
}

// Each caption of a button or a label stays whole within the fixed layout in
// either language.
TEST_F(Translations, TheFixedLayoutHoldsEveryText) {
    for (const char* code : {"pl", "en"}) {
        SCOPED_TRACE(code);
        setLanguage(code);
        makeWindow();
        for (QWidget* top : std::initializer_list<QWidget*>{w, Form2, Form3, requestDialog, identifyDialog}) {
            top->show();
            settle();
            for (QWidget* c : top->findChildren<QWidget*>()) {
                if (!c->isVisibleTo(top)) continue;
                QString text;
                int room = c->width();
                if (auto* b = qobject_cast<QAbstractButton*>(c)) {
                    text = b->text();
                    // The radio buttons' and check boxes' mark takes its room.
                    room -= b->sizeHint().width() - b->fontMetrics().horizontalAdvance(QString(text).remove('&'));
                } else if (auto* l = qobject_cast<QLabel*>(c); l && !l->wordWrap() && l->pixmap().isNull()) {
                    text = l->text();
                    room -= 2 * l->margin();
                } else {
                    continue;
                }
                for (const QString& line : QString(text).remove('&').split('\n'))
                    EXPECT_LE(c->fontMetrics().horizontalAdvance(line), room)
                        << top->windowTitle().toStdString() << ": " << line.toStdString();
            }
            top->hide();
        }
        destroyWindow();
    }
}

}  // namespace
