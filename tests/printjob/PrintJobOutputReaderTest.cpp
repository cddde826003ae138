/*
 * Checks the parser that turns a print child's standard output into events and its standard error
 * into log text. Bytes enter through feed_stdout in pieces of any size, and each complete line is
 * handled once. finish then takes an unterminated last line and, if no result line came, derives
 * the result from the exit code. Most tests gather events and log text in a Recorder; the last one
 * deletes the reader from inside its own handler.
 */
#include "printjob/PrintJobOutputReader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

using namespace velumo;
using Event = PrintJobOutputReader::Event;
using Kind = Event::Kind;

namespace {

// The handlers capture this, so a Recorder must not be copied or moved. reader is declared last:
// the containers it writes to exist before it and are destroyed after it.
struct Recorder {
    std::vector<Event> events;
    QStringList logged;
    PrintJobOutputReader reader{[this](const Event& e) { events.push_back(e); },
                                [this](const QString& text) { logged << text; }};
};

const QByteArray PROGRESS = R"({"type":"progress","value":1,"maximum":6,"message":"\u6b63\u5728\u6e32\u67d3"})";
const QByteArray SUCCESS =
    R"({"type":"success","message":"\u5df2\u53d1\u9001\u5230\u6253\u5370\u673a: \u529e\u516c\u5ba4"})";

TEST(PrintJobOutputReader, LinesAreHandledOnceEachWhateverTheChunking) {
    const QByteArray stream = PROGRESS + "\n" + SUCCESS + "\n";
    const std::vector<Event> expected = {
        {Kind::Progress, 1, 6, QStringLiteral("正在渲染")},
        {Kind::Success, 0, 0, QStringLiteral("已发送到打印机: 办公室")},
    };
    // From single bytes up to the whole stream with both lines in one piece. The success line
    // already is the result, so finish(0) must not add another event.
    for (const int chunk : {1, 2, 7, int(stream.size())}) {
        Recorder r;
        for (qsizetype at = 0; at < stream.size(); at += chunk) r.reader.feed_stdout(stream.mid(at, chunk));
        r.reader.finish(0);
        EXPECT_EQ(r.events, expected) << "chunk " << chunk;
    }
}

TEST(PrintJobOutputReader, RawUtf8SplitInsideACharacterAndInvalidBytesAreDecoded) {
    Recorder r;
    const QByteArray line = QStringLiteral(R"({"type":"error","message":"打印机离线"})").toUtf8() + "\r\n";
    // The three bytes are the first character of the message. Adding 1 cuts after its first byte,
    // so decoding piece by piece would damage the character; the bytes have to be gathered up to
    // the line feed first.
    const qsizetype middle_of_character = line.indexOf("\xe6\x89\x93") + 1;
    r.reader.feed_stdout(line.left(middle_of_character));
    r.reader.feed_stdout(line.mid(middle_of_character));
    // 0xFF cannot occur in UTF-8 and becomes U+FFFD while the line still counts. The literal is
    // split after \xff because a hexadecimal escape would take the following b as a further digit.
    r.reader.feed_stdout(QByteArray(R"({"type":"progress","value":2,"maximum":3,"message":"a)") + "\xff" + "b\"}\n");
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0], (Event{Kind::Failure, 0, 0, QStringLiteral("打印机离线")}));
    EXPECT_EQ(r.events[1].message, QStringLiteral("a\uFFFDb"));
}

TEST(PrintJobOutputReader, ALastLineWithoutLineFeedIsHandledAtTheEnd) {
    Recorder r;
    r.reader.feed_stdout(PROGRESS + "\n" + SUCCESS);
    EXPECT_EQ(r.events.size(), 1u);
    // Exit code 1 does not turn the success into a failure: the waiting line is handled first and
    // settles the result.
    r.reader.finish(1);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].kind, Kind::Success);
}

TEST(PrintJobOutputReader, MissingMembersAndOddLines) {
    struct Case {
        QByteArray line;
        std::vector<Event> events;
        bool result;
        int logged;
    };
    // An object with an unknown or absent type is logged and still counts as a result. Text that
    // is not a JSON object is logged without counting, and a blank line leaves no trace. A known
    // type without a message gets a default text, except for progress, whose text stays empty.
    const std::vector<Case> cases = {
        {R"({"type":"progress"})", {{Kind::Progress, 0, 0, QString()}}, false, 0},
        {R"({"type":"success"})", {{Kind::Success, 0, 0, QStringLiteral("打印完成")}}, true, 0},
        {R"({"type":"error"})", {{Kind::Failure, 0, 0, QStringLiteral("打印失败")}}, true, 0},
        {R"({"type":"notice","message":"x"})", {}, true, 1},
        {R"({"message":"x"})", {}, true, 1},
        {"not json", {}, false, 1},
        {"   ", {}, false, 0},
        {"[1,2]", {}, false, 1},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.reader.feed_stdout(c.line + "\n");
        EXPECT_EQ(r.events, c.events) << c.line.constData();
        EXPECT_EQ(r.reader.result_received(), c.result) << c.line.constData();
        EXPECT_EQ(r.logged.size(), c.logged) << c.line.constData();
    }
}

TEST(PrintJobOutputReader, WithoutAResultLineTheExitCodeDecides) {
    const std::vector<std::pair<int, Event>> cases = {
        {0, {Kind::Success, 0, 0, QStringLiteral("打印任务已完成")}},
        {1, {Kind::Failure, 0, 0, QStringLiteral("打印子进程异常退出，退出码: 1")}},
        {-1, {Kind::Failure, 0, 0, QStringLiteral("打印子进程异常退出，退出码: -1")}},
    };
    for (const auto& [code, event] : cases) {
        Recorder r;
        // Progress is not a result, so finish still has to supply one.
        r.reader.feed_stdout(PROGRESS + "\n");
        r.reader.finish(code);
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1], event);
    }
    // A result line wins over the exit code.
    Recorder r;
    r.reader.feed_stdout(R"({"type":"error","message":"x"})"
                         "\n");
    // Code 0 alone would mean success, but the reported failure stands and no second event
    // follows.
    r.reader.finish(0);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].kind, Kind::Failure);
}

TEST(PrintJobOutputReader, StandardErrorIsLoggedNeverAnEvent) {
    Recorder r;
    // Surrounding white space is trimmed, and the blank second piece adds no log entry. The check
    // looks at the end of the text, so a prefix in front of it is allowed.
    r.reader.feed_stderr(QStringLiteral("  打印日志无法打开\n").toUtf8());
    r.reader.feed_stderr("  \n");
    EXPECT_TRUE(r.events.empty());
    ASSERT_EQ(r.logged.size(), 1);
    EXPECT_TRUE(r.logged[0].endsWith(QStringLiteral("打印日志无法打开")));
}

}  // namespace

namespace {

// The window once destroyed the reader from inside its own handler (a nested event loop
// ended the job) and the reader went on with its freed buffer.
TEST(PrintJobOutputReader, AHandlerMayDestroyTheReader) {
    // One piece with two complete lines and an unterminated third. With a count of 1 the reader
    // dies while another complete line is waiting, with 2 while the remainder is; in both cases no
    // further call may follow.
    const QByteArray stream = SUCCESS + "\n" + PROGRESS + "\n" + PROGRESS;
    for (const int calls_before_destruction : {1, 2}) {
        int calls = 0;
        // Declared before the reader is built because the handler captures the variable by
        // reference and needs its later value.
        PrintJobOutputReader* reader = nullptr;
        reader = new PrintJobOutputReader(
            [&](const Event&) {
                if (++calls == calls_before_destruction) delete reader;
            },
            PrintJobOutputReader::NoticeHandler{});
        reader->feed_stdout(stream);
        // The reader is gone by now, so only the local counter may be looked at.
        EXPECT_EQ(calls, calls_before_destruction);
    }
}

}  // namespace
