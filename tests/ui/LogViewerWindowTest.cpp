/*
 * Tests the log viewer against a real log file: how it shows, follows, copies and clears the log
 * and reports failures. A global environment first redirects the runtime and settings folders;
 * each test then starts without a log folder or stored settings. Most tests write bytes to the log
 * path, open a window and refresh it, by a direct call, a key or the timer. Message boxes block
 * their caller, so a polling timer answers them from within the box's own event loop. The log path
 * is shared by the whole process, so these tests must run one after another.
 */
#include "ui/LogViewerWindow.h"
#include "utils/PrintLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <memory>

using namespace velumo;

namespace {

// The log and both settings stores live in private folders for the whole run; the
// cache folder is taken from XDG_RUNTIME_DIR, which must be set before the log path
// is first asked for.
class PrivateLocations : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid() && m_settings.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        // Each test deletes the log's folder, so a path settled before the redirect could cost the
        // user their real log. A fatal failure here keeps GoogleTest from running the tests.
        ASSERT_TRUE(get_print_log_path().startsWith(m_runtime.path()));
    }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_settings;
};
// Runs during static initialisation, so the environment is registered before RUN_ALL_TESTS starts.
// GoogleTest takes ownership of the object and calls its SetUp ahead of the first test.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PrivateLocations);

// What a message box showed and how it was answered.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class LogViewerWindowTest : public ::testing::Test {
protected:
    // Windows store their geometry on close, so without clearing the settings the 700 by 500 from
    // one test could appear where another expects 1080 by 760.
    void SetUp() override {
        QDir(logFolder()).removeRecursively();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, LogViewerWindow::SETTINGS_ORGANIZATION,
                  LogViewerWindow::SETTINGS_APPLICATION)
            .clear();
    }
    // Works recursively because one test puts a folder in the place of the log file.
    void TearDown() override { QDir(logFolder()).removeRecursively(); }

    static QString logPath() { return get_print_log_path(); }
    static QString logFolder() { return QFileInfo(logPath()).absolutePath(); }

    // WriteOnly by itself truncates, so the default call replaces the log, while Append adds to
    // it. The file is closed on return, so a refresh sees all the bytes. A failed assertion leaves
    // just this helper; the calling test carries on.
    static void writeLog(const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QDir().mkpath(logFolder());
        QFile file(logPath());
        ASSERT_TRUE(file.open(mode));
        file.write(bytes);
    }
    // Gives lines numbered from `from` on, so lines(4, 2) holds n=4 and n=5. Each ends with a line
    // feed, so blocks appended later join up without a gap.
    static QByteArray lines(int from, int count) {
        QByteArray out;
        for (int i = from; i < from + count; ++i)
            out +=
                "2025-03-07 14:05:09.042 INFO [pramble.app.ui] [MainThread] phase=ui_line n=" + QByteArray::number(i) +
                "\n";
        return out;
    }

    // ASSERT macros return without a value and cannot be used here, hence EXPECT. Waiting for
    // exposure gives the view its real size before a test reads its scroll bar.
    std::unique_ptr<LogViewerWindow> open() {
        auto window = std::make_unique<LogViewerWindow>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    static QPlainTextEdit* view(LogViewerWindow& w) { return w.findChild<QPlainTextEdit*>(QStringLiteral("logView")); }
    static QString status(LogViewerWindow& w) { return w.statusBar()->currentMessage(); }
    // Looks for the exact visible text and gives null when no button carries it.
    static QPushButton* button(LogViewerWindow& w, const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    // Runs `action`, answering the message boxes it opens in turn with `answers`.
    static std::vector<BoxSeen> withBoxesAnswered(const std::vector<QMessageBox::StandardButton>& answers,
                                                  const std::function<void()>& action) {
        std::vector<BoxSeen> seen;
        QTimer poll;
        poll.setInterval(10);
        // The action sits blocked in a box's exec, but the nested event loop there keeps firing
        // this timer, which is how the box gets its click.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A new box may reuse the address of the one answered before, so mark each one.
            if (!box || box->property("answered").toBool()) return;
            box->setProperty("answered", true);
            seen.push_back(BoxSeen{
                box->windowTitle(), box->text(),
                box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton, box->icon()});
            // Boxes beyond the expected ones are closed too (and counted), so a test never hangs.
            const auto answer = seen.size() <= answers.size() ? answers[seen.size() - 1] : QMessageBox::NoButton;
            // With answers Yes and Ok, a third box gets NoButton, for which button() gives null,
            // so it is rejected. The same happens when a box lacks the wanted button; either way
            // exec returns.
            box->button(answer) ? box->button(answer)->click() : box->reject();
        });
        poll.start();
        action();
        return seen;
    }
};

TEST_F(LogViewerWindowTest, LaysOutItsTextsAndStartsAutoRefresh) {
    auto window = open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velumo电子发票打印工具 - 日志查看器"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("pathLabel"))->text(),
              QStringLiteral("日志文件: ") + QDir::toNativeSeparators(logPath()));
    // The texts are compared in the order findChildren returns them, so a changed button order can
    // fail here too.
    QStringList buttons;
    for (QPushButton* b : window->findChildren<QPushButton*>()) buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{"刷新", "复制全部", "清空日志", "打开日志目录"}));
    auto* check = window->findChild<QCheckBox*>();
    EXPECT_EQ(check->text(), QStringLiteral("自动刷新"));
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(view(*window)->isReadOnly());
    EXPECT_EQ(view(*window)->wordWrapMode(), QTextOption::WrapAnywhere);
    // This is the size used when no geometry is stored, which SetUp ensures.
    EXPECT_EQ(window->size(), QSize(1080, 760));
}

TEST_F(LogViewerWindowTest, MissingFileThenFileAppearsOnNextTick) {
    auto window = open();
    EXPECT_TRUE(view(*window)->toPlainText().startsWith(QStringLiteral("当前还没有日志文件。\n\n")));
    // Both line feeds belong to the prefix checked above, so what follows it is a single line.
    EXPECT_EQ(view(*window)->toPlainText().count(QLatin1Char('\n')), 2);
    EXPECT_EQ(status(*window), QStringLiteral("未找到日志文件"));

    writeLog(lines(1, 3));
    // qWaitFor runs the event loop, so the window's timer can fire, and it returns as soon as the
    // text appears. The extra 1500 ms is slack for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view(*window)->toPlainText().contains("n=3"); },
                                LogViewerWindow::REFRESH_INTERVAL_MS + 1500));
    EXPECT_TRUE(status(*window).startsWith(QStringLiteral("已刷新 | 大小 ")));

    // Unchecked, the timer leaves the view alone until a refresh is asked for (F5).
    window->findChild<QCheckBox*>()->setChecked(false);
    writeLog(lines(4, 1), QIODevice::Append);
    // Longer than one interval, so a timer that still refreshed would have shown n=4 by now.
    QTest::qWait(LogViewerWindow::REFRESH_INTERVAL_MS + 500);
    EXPECT_FALSE(view(*window)->toPlainText().contains("n=4"));
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_TRUE(view(*window)->toPlainText().contains("n=4"));
}

TEST_F(LogViewerWindowTest, StatusShowsSizeWithHalvesToEvenAndModificationTime) {
    struct Case {
        qint64 bytes;
        const char* size;
    };
    // Exact halves go to the even digit: 256 / 1024 = 0.25 gives 0.2 and 1.25 gives 1.2, but 0.75
    // gives 0.8. The 52 bytes are 0.0508, just enough for 0.1, and a full mebibyte is still shown
    // in KB.
    const Case cases[] = {{0, "0.0"},    {1536, "1.5"}, {256, "0.2"},           {768, "0.8"},
                          {1280, "1.2"}, {52, "0.1"},   {1024 * 1024, "1024.0"}};
    const QDateTime stamp(QDate(2024, 1, 2), QTime(3, 4, 5));
    auto window = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        writeLog(QByteArray(c.bytes, 'x'));
        {
            // Writing sets the modification time to now, so the stamp comes afterwards.
            // setFileTime needs an open file, and ReadWrite opens it without truncating.
            QFile file(logPath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        window->refresh_log();
        EXPECT_EQ(status(*window),
                  QStringLiteral("已刷新 | 大小 %1 KB | 更新时间 2024-01-02 03:04:05").arg(QLatin1String(c.size)));
    }
}

TEST_F(LogViewerWindowTest, FollowsTheEndOnlyWhenWithinFourLines) {
    writeLog(lines(1, 400));
    auto window = open();
    QScrollBar* scroll = view(*window)->verticalScrollBar();
    // The scroll bar of a QPlainTextEdit counts lines, not pixels, which is why the cases below
    // can place the view by line numbers.
    ASSERT_GT(scroll->maximum(), 100);

    struct Case {
        const char* name;
        int lines_above_end;
        bool follows;
    };
    // Four and five lines sit on either side of the limit; the outer cases cover the plain
    // situations.
    const Case cases[] = {
        {"at the end", 0, true}, {"four lines up", 4, true}, {"five lines up", 5, false}, {"far up", 200, false}};
    int next = 401;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setValue(scroll->maximum() - c.lines_above_end);
        // The value is the line at the top of the view. New lines are added below it, so a view
        // that does not follow must keep it unchanged.
        const int before = scroll->value();
        writeLog(lines(next, 20), QIODevice::Append);
        next += 20;
        window->refresh_log();
        EXPECT_EQ(scroll->value(), c.follows ? scroll->maximum() : before);
        // Shows that the appended lines arrived. Without this, the cases that stay put would also
        // pass if the refresh did nothing.
        EXPECT_GT(scroll->maximum(), before);
    }
}

// However the file changed between two refreshes, the view ends up showing exactly
// what a view freshly filled with the whole file shows.
TEST_F(LogViewerWindowTest, ViewMatchesTheFileAfterEveryKindOfChange) {
    struct Case {
        const char* name;
        QByteArray first;
        QByteArray then;
    };
    const QByteArray yin("\xE5\x8D\xB0");  // 印
    // yin.left(1) is the first of three UTF-8 bytes, so one refresh ends inside a character that
    // the next must complete. After "a\r", the late "\n" must not add a second line break. The
    // rewritten file is longer than before, so its size alone looks like an append.
    const Case cases[] = {
        {"lines appended", lines(1, 3), lines(1, 5)},
        {"unchanged", lines(1, 3), lines(1, 3)},
        {"half a line completed", "job=1 phase=sta", "job=1 phase=start\n"},
        {"split inside a character", "打" + yin.left(1), "打" + yin + "\n"},
        {"split inside CR LF", "a\r", "a\r\nb\r\n"},
        {"rewritten", "abc\n", "xyz\nmore\n"},
        {"truncated and written again", lines(1, 5), lines(9, 1)},
        {"from empty", "", "first\n"},
    };
    // One window goes through all cases, so writing `first` is itself a change from what the case
    // before left behind.
    auto window = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLog(c.first);
        window->refresh_log();
        writeLog(c.then);
        window->refresh_log();
        // A plain text edit turns CR LF into a single line break, so the comparison is made on
        // text as displayed and not on the file's bytes.
        QPlainTextEdit reference;
        reference.setPlainText(QString::fromUtf8(c.then));
        EXPECT_EQ(view(*window)->toPlainText(), reference.toPlainText());
    }
}

TEST_F(LogViewerWindowTest, CopyShortcutCopiesWhateverIsShown) {
    auto window = open();
    // Emptied so that text left by an earlier copy cannot satisfy the checks.
    QApplication::clipboard()->clear();
    view(*window)->setFocus();
    QTest::keyClick(view(*window), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("当前还没有日志文件。")));
    EXPECT_EQ(QApplication::clipboard()->text(), view(*window)->toPlainText());
    EXPECT_EQ(status(*window), QStringLiteral("日志内容已复制"));

    writeLog("第一行\r\n第二行\r\n");
    window->refresh_log();
    // The file has CR LF, but the copied text is that of the view, with plain line feeds.
    const QString whole = QStringLiteral("第一行\n第二行\n");
    button(*window, QStringLiteral("复制全部"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), whole);

    // Even with a part of the text selected in the view, the shortcut copies everything.
    QApplication::clipboard()->clear();
    QTextCursor cursor = view(*window)->textCursor();
    // Moving the position while keeping the anchor selects the first two characters; the view's
    // built-in copy would take just those.
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    view(*window)->setTextCursor(cursor);
    QTest::keyClick(view(*window), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), whole);
}

TEST_F(LogViewerWindowTest, ClearingAsksTruncatesAndReports) {
    auto window = open();

    // Missing file: a notice, no question.
    auto seen = withBoxesAnswered({QMessageBox::Ok}, [&] { window->clear_log(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QStringLiteral("无需清空"));
    EXPECT_EQ(seen[0].text, QStringLiteral("当前没有日志文件"));
    EXPECT_EQ(seen[0].icon, QMessageBox::Information);
    EXPECT_FALSE(QFileInfo::exists(logPath()));

    writeLog(lines(1, 5));
    window->refresh_log();
    // Kept so that answering No can be shown to leave the text and the status as they were.
    const QString shown = view(*window)->toPlainText();
    const QString statusBefore = status(*window);

    // No is the default, and answering it changes nothing.
    seen = withBoxesAnswered({QMessageBox::No}, [&] { window->clear_log(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QStringLiteral("确认清空日志"));
    EXPECT_EQ(seen[0].text, QStringLiteral("确定要清空当前日志文件吗？此操作无法撤销。"));
    EXPECT_EQ(seen[0].default_button, QMessageBox::No);
    EXPECT_EQ(QFileInfo(logPath()).size(), lines(1, 5).size());
    EXPECT_EQ(view(*window)->toPlainText(), shown);
    EXPECT_EQ(status(*window), statusBefore);

    // Yes truncates; the file stays, so an open append handle keeps working.
    QFile appender(logPath());
    // Plays the part of a program that keeps the log open for appending while the viewer clears
    // it.
    ASSERT_TRUE(appender.open(QIODevice::Append));
    withBoxesAnswered({QMessageBox::Yes}, [&] { window->clear_log(); });
    EXPECT_TRUE(QFileInfo::exists(logPath()));
    EXPECT_EQ(QFileInfo(logPath()).size(), 0);
    EXPECT_EQ(view(*window)->toPlainText(), QString());
    EXPECT_EQ(status(*window), QStringLiteral("日志已清空"));
    // In append mode a write goes to the current end of the file, which is now offset 0, so the
    // text starts the log without a gap before it.
    appender.write("after\n");
    // QFile buffers writes, so the bytes must be pushed out before the refresh reads the file
    // through its own handle.
    appender.flush();
    window->refresh_log();
    EXPECT_EQ(view(*window)->toPlainText(), QStringLiteral("after\n"));
}

// A folder where the log file should be: reading and truncating both fail.
TEST_F(LogViewerWindowTest, ReadAndTruncateFailuresAreShown) {
    // The path then exists but cannot be opened as a file. This works for root as well, whom
    // permission bits would not stop.
    ASSERT_TRUE(QDir().mkpath(logPath()));
    auto window = open();
    EXPECT_TRUE(view(*window)->toPlainText().startsWith(QStringLiteral("读取日志失败:\n")));
    // Some reason must follow the heading, but its wording is left open because it can differ
    // between systems.
    EXPECT_GT(view(*window)->toPlainText().size(), QStringLiteral("读取日志失败:\n").size());
    EXPECT_EQ(status(*window), QStringLiteral("读取日志失败"));

    // Yes answers the question about clearing, Ok closes the failure notice that follows it.
    const auto seen = withBoxesAnswered({QMessageBox::Yes, QMessageBox::Ok}, [&] { window->clear_log(); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, QStringLiteral("清空失败"));
    EXPECT_EQ(seen[1].icon, QMessageBox::Critical);
    EXPECT_FALSE(seen[1].text.isEmpty());
    EXPECT_EQ(status(*window), QStringLiteral("读取日志失败"));
}

// Receives the URLs that would go to the desktop. QDesktopServices calls the slot by its name, so
// the class needs Q_OBJECT and the moc file included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(LogViewerWindowTest, OpenLogDirectoryCreatesTheFolderFirst) {
    UrlCatcher catcher;
    // While this handler is set no file manager opens. It is unset again before the catcher goes
    // out of scope, so that no later URL is sent to a destroyed object.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    auto window = open();
    // Opening the window must not create the folder, or the check after the click would prove
    // nothing about the button.
    ASSERT_FALSE(QFileInfo::exists(logFolder()));
    button(*window, QStringLiteral("打开日志目录"))->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(QFileInfo(logFolder()).isDir());
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(logFolder())});
}

TEST_F(LogViewerWindowTest, GeometryIsStoredOnCloseAndRestored) {
    {
        auto window = open();
        window->resize(700, 500);
        // The geometry is stored by this close, and the block ends the first window's life before
        // the second one reads the settings.
        window->close();
    }
    auto again = open();
    EXPECT_EQ(again->size(), QSize(700, 500));
}

}  // namespace

#include "LogViewerWindowTest.moc"
