/*
 * Checks how print jobs are encoded as JSON, written to the cache and read back. Encoded text is
 * compared in full, because member order and escaping are part of the format. Reading is tested
 * with hand-written files from write_text, and read_error turns a refused file into its message.
 * Unknown names and wrong types are refused, while the copy count is read leniently.
 */
#include "printjob/PrintJobFile.h"

#include "utils/CachePaths.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace velumo;

namespace {

// The name is fixed, so a further call in the same folder replaces the earlier job. The file is
// closed, and its buffer flushed, on return, before the caller reads the path.
QString write_text(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("job.json"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    return path;
}

// An empty result means that the read succeeded, which makes a search for the expected reason fail
// as well. Exceptions other than ServiceError pass through and fail the test.
QString read_error(const QString& path) {
    try {
        PrintJobFile::read(path);
    } catch (const ServiceError& error) {
        return error.message();
    }
    return QString();
}

TEST(PrintJobFile, JobFileKeepsMemberOrderAndRawUtf8OnOneLine) {
    PrintConfig config;
    config.printer_name = QStringLiteral("财务室打印机");
    config.copy_count = 3;
    const QByteArray text = PrintJobFile::encode(QStringLiteral("/tmp/合并.pdf"), config);
    EXPECT_EQ(
        QString::fromUtf8(text),
        QStringLiteral(R"({"pdf_path":"/tmp/合并.pdf","config":{"printer_name":"财务室打印机","print_mode":"兼容模式",)"
                       R"("copy_count":3,"print_quality":"标准","monochrome_enabled":false,"paper_size":"A4",)"
                       R"("orientation":"纵向","layout_mode":"顺序合并","margin_mm":8,"spacing_mm":4,)"
                       R"("scale_mode":"保持比例","crop_enabled":false,"cut_guides_enabled":false}})"));
}

TEST(PrintJobFile, ProtocolLinesEscapeEveryNonAsciiUnit) {
    const QByteArray line =
        PrintJobFile::encode_object({{QStringLiteral("type"), QStringLiteral("progress")},
                                     {QStringLiteral("value"), 2},
                                     {QStringLiteral("maximum"), 6},
                                     {QStringLiteral("message"), QStringLiteral("第 1 页 \"😀\"\n")}},
                                    true);
    // The expected text is a raw literal, so its backslashes are real characters of the output.
    // The emoji U+1F600 does not fit into one UTF-16 unit and is written as the pair d83d de00,
    // one escape per unit.
    EXPECT_EQ(line, QByteArray(
                        R"({"type":"progress","value":2,"maximum":6,"message":"\u7b2c 1 \u9875 \"\ud83d\ude00\"\n"})"));
}

TEST(PrintJobFile, WrittenJobReadsBackAndLivesInTheCache) {
    PrintConfig config;
    config.printer_name = QStringLiteral("财务室");
    config.print_mode = PrintOptions::MODE_FAST;
    config.layout_mode = PrintOptions::LAYOUT_FOUR_UP;
    config.crop_enabled = true;
    const QString path = PrintJobFile::write(QStringLiteral("/tmp/merged.pdf"), config);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("/print_jobs/print_job_[0-9a-f]{32}\\.json$")).match(path).hasMatch());
    EXPECT_TRUE(path.startsWith(cache_root()));
    const PrintJobFile job = PrintJobFile::read(path);
    EXPECT_EQ(job.pdf_path, QStringLiteral("/tmp/merged.pdf"));
    EXPECT_EQ(job.config, config);
    // The job was written to the cache and not to a temporary folder of this test, so nothing else
    // here removes it.
    QFile::remove(path);
}

TEST(PrintJobFile, MissingMembersKeepDefaultsAndCopyCountIsReadLeniently) {
    QTemporaryDir dir;
    struct Case {
        QByteArray copy_count;
        int expected;
    };
    // Fractions are cut off (2.9 gives 2) and numbers in quotes are parsed, while other text and
    // null fall back to the default 1. A negative count comes through as it is: reading does not
    // check the range.
    for (const Case& c :
         {Case{"2", 2}, Case{"2.9", 2}, Case{"\"4\"", 4}, Case{"\"abc\"", 1}, Case{"null", 1}, Case{"-3", -3}}) {
        const PrintJobFile job = PrintJobFile::read(write_text(
            dir, R"({"pdf_path":"a.pdf","config":{"print_mode":"快速模式","copy_count":)" + c.copy_count + "}}"));
        // Built from the defaults, so one comparison also covers all the members that the JSON
        // leaves out.
        PrintConfig expected;
        expected.print_mode = PrintOptions::MODE_FAST;
        expected.copy_count = c.expected;
        EXPECT_EQ(job.config, expected) << c.copy_count.constData();
    }
}

TEST(PrintJobFile, UnreadableJobsFailWithTheReason) {
    QTemporaryDir dir;
    struct Case {
        QByteArray content;
        QString reason;
    };
    // The cases go from the outside in: syntax, top-level type, required members, unknown names,
    // value types. Each reason is a fragment of the message that tells the user which part is
    // wrong, so the rest of the wording can change freely.
    const std::vector<Case> cases = {
        {"{not json", QStringLiteral("JSON")},
        {"[]", QStringLiteral("JSON 对象")},
        {R"({"config":{}})", QStringLiteral("pdf_path")},
        {R"({"pdf_path":"a.pdf"})", QStringLiteral("config")},
        {R"({"pdf_path":"a.pdf","config":{"colour":"red"}})", QStringLiteral("未知的配置项: colour")},
        {R"({"pdf_path":"a.pdf","config":{"crop_enabled":"yes"}})", QStringLiteral("crop_enabled")},
        {R"({"pdf_path":"a.pdf","config":{"paper_size":5}})", QStringLiteral("paper_size")},
    };
    for (const Case& c : cases) {
        const QString error = read_error(write_text(dir, c.content));
        EXPECT_TRUE(error.contains(c.reason)) << c.content.constData() << " -> " << error.toStdString();
    }
    EXPECT_FALSE(read_error(dir.filePath(QStringLiteral("absent.json"))).isEmpty());
}

}  // namespace
