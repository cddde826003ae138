/*
 * Exercises the settings service against a real QSettings store that lives in a temporary folder.
 * Tests write through the service and look at the store through the fixture's raw handle, or plant
 * odd values with that handle and read them back through the service. Fresh service instances do
 * most of the reading, so a value has to pass through the store and cannot come from a member of
 * the instance that saved it. The folder has to be set before any handle is opened, which the
 * fixture's setup takes care of.
 */
#include "services/SettingsService.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

using namespace velumo;

namespace {

// Points the native user store of this process at a private folder, so the
// tests never see or touch the real user's settings.
class SettingsServiceTest : public ::testing::Test {
protected:
    // setPath does not affect QSettings objects that already exist, so the redirection comes
    // before the first raw() call and before a test constructs its service. The folder check is an
    // ASSERT because going on without a valid folder would defeat the isolation.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        raw().clear();
        raw().sync();
    }

    // A second handle on the same store, for writing odd values and for looking.
    QSettings& raw() {
        // Opened on first use and not as a plain member, because fixture members are constructed
        // before SetUp has redirected the path.
        if (!m_raw)
            m_raw = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                SettingsService::ORGANIZATION, SettingsService::APPLICATION);
        return *m_raw;
    }

    void put(const QString& group, const QString& key, const QVariant& value) {
        raw().beginGroup(group);
        raw().setValue(key, value);
        // Closing the group returns the shared handle to the top level. Without it the next put or
        // lookup would resolve its keys inside this group.
        raw().endGroup();
        raw().sync();
    }

    // Declared before the handle so that it is destroyed after it: QSettings may still write
    // pending changes in its destructor, and the folder has to exist until then.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_raw;
};

}  // namespace

TEST_F(SettingsServiceTest, StoreLivesInPrivateFolder) {
    SettingsService service;
    service.save_last_print_mode(PrintOptions::MODE_FAST);
    // QSettings delays its writes, so the sync is what puts the file on disk before its existence
    // is checked.
    raw().sync();
    EXPECT_TRUE(raw().fileName().startsWith(m_dir.path())) << raw().fileName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(raw().fileName()));
}

TEST_F(SettingsServiceTest, EmptyStoreGivesDefaults) {
    SettingsService service;
    PrintConfig expected;
    // Set explicitly, so the two-up fallback is pinned here whatever layout a default PrintConfig
    // carries.
    expected.layout_mode = PrintOptions::LAYOUT_TWO_UP;
    EXPECT_EQ(service.load_print_config(), expected);
    EXPECT_EQ(service.load_last_printer_name(), QString());
    EXPECT_EQ(service.load_last_print_mode(), PrintOptions::MODE_COMPATIBLE);
    // With nothing stored the answer is nullopt and not an empty value, which lets a caller tell
    // "never saved" from a saved state.
    EXPECT_EQ(service.load_main_window_geometry(), std::nullopt);
    EXPECT_EQ(service.load_main_splitter_sizes(), std::nullopt);
    // Loading never creates the store.
    EXPECT_TRUE(raw().allKeys().isEmpty());
}

// Separates three kinds of field: printer name and print mode are not written to the panel's group
// at all, the copy count is written but comes back as 1, and the remaining fields return as saved.
TEST_F(SettingsServiceTest, PrintConfigRoundTripsWithoutDialogFieldsAndCopies) {
    PrintConfig saved;
    saved.printer_name = QStringLiteral("Office Laser");
    saved.print_mode = PrintOptions::MODE_FAST;
    saved.copy_count = 3;
    saved.print_quality = PrintOptions::QUALITY_HIGH;
    saved.monochrome_enabled = true;
    saved.paper_size = PrintOptions::PAPER_A5;
    saved.orientation = PrintOptions::ORIENTATION_LANDSCAPE;
    saved.layout_mode = PrintOptions::LAYOUT_FOUR_UP;
    // Zero is a real margin and has to survive loading; a reader that took 0 for "missing" would
    // return the fallback of 8.
    saved.margin_mm = 0;
    saved.spacing_mm = 12;
    saved.scale_mode = PrintOptions::SCALE_FIT;
    saved.crop_enabled = true;
    saved.cut_guides_enabled = true;

    SettingsService{}.save_print_config(saved);

    raw().sync();
    EXPECT_FALSE(raw().childGroups().contains(SettingsService::PRINT_DIALOG_GROUP));
    raw().beginGroup(SettingsService::PRINT_CONFIG_GROUP);
    EXPECT_FALSE(raw().contains(QStringLiteral("printer_name")));
    EXPECT_FALSE(raw().contains(QStringLiteral("print_mode")));
    // The 3 does reach the store, so the 1 expected below comes from loading and not from a
    // skipped write.
    EXPECT_EQ(raw().value(QStringLiteral("copy_count")).toInt(), 3);
    raw().endGroup();

    PrintConfig expected = saved;
    expected.printer_name.clear();
    expected.print_mode = PrintOptions::MODE_COMPATIBLE;
    expected.copy_count = 1;
    EXPECT_EQ(SettingsService{}.load_print_config(), expected);
}

// Plants one raw value per row and checks what the matching field becomes. It covers both native
// types and texts, since a store kept as text can hand back either.
TEST_F(SettingsServiceTest, TolerantReadersOfOddStoredValues) {
    struct Case {
        const char* key;
        QVariant stored;
        QVariant expected;  // as read back into the PrintConfig field
    };
    // Whole numbers may carry spaces or a sign: " 12 " gives 12 and "+7" gives 7. Text that is no
    // whole number, or does not fit an int, gives the fallback, 8 for the margin and 4 for the
    // spacing; -3 is returned as it is, without clamping. Switches accept yes, on, 1 and true in
    // any case, and other words such as "enabled" read as false. A layout is passed on as text
    // without a check against known names, so the number 3 becomes "3".
    const std::vector<Case> cases = {
        {"margin_mm", QStringLiteral(" 12 "), 12},
        {"margin_mm", QStringLiteral("12.5"), 8},
        {"margin_mm", QStringLiteral("12mm"), 8},
        {"margin_mm", QStringLiteral(""), 8},
        {"margin_mm", QStringLiteral("+7"), 7},
        {"spacing_mm", QStringLiteral("-3"), -3},
        {"spacing_mm", QStringLiteral("99999999999999"), 4},
        {"spacing_mm", 15, 15},
        {"crop_enabled", QStringLiteral("Yes"), true},
        {"crop_enabled", QStringLiteral(" ON "), true},
        {"crop_enabled", QStringLiteral("1"), true},
        {"crop_enabled", QStringLiteral("TRUE"), true},
        {"crop_enabled", QStringLiteral("enabled"), false},
        {"crop_enabled", QStringLiteral("no"), false},
        {"crop_enabled", QStringLiteral("0"), false},
        {"crop_enabled", QStringLiteral(""), false},
        {"monochrome_enabled", 2, true},
        {"monochrome_enabled", 0, false},
        {"cut_guides_enabled", QStringLiteral("false"), false},
        {"layout_mode", 3, QStringLiteral("3")},
        {"layout_mode", QStringLiteral("9 合 1"), QStringLiteral("9 合 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        // Empties the store so that a row sees its own value and nothing left by the row before.
        raw().clear();
        put(SettingsService::PRINT_CONFIG_GROUP, QString::fromLatin1(c.key), c.stored);
        const PrintConfig config = SettingsService{}.load_print_config();
        // Lets a row pick its field by the stored key. A row with a new key needs an entry here
        // too, otherwise the lookup yields an invalid QVariant and the comparison fails.
        const QVariantMap fields = {
            {"margin_mm", config.margin_mm},
            {"spacing_mm", config.spacing_mm},
            {"crop_enabled", config.crop_enabled},
            {"monochrome_enabled", config.monochrome_enabled},
            {"cut_guides_enabled", config.cut_guides_enabled},
            {"layout_mode", config.layout_mode},
        };
        EXPECT_EQ(fields.value(QString::fromLatin1(c.key)), c.expected);
    }
}

// The dialog's printer and mode live in their own group, apart from the panel configuration that
// has fields of the same names.
TEST_F(SettingsServiceTest, PrintDialogChoices) {
    SettingsService service;
    service.save_last_printer_name(QStringLiteral("财务部打印机"));
    service.save_last_print_mode(PrintOptions::MODE_FAST);
    // Saving the panel configuration leaves the dialog's choices alone.
    PrintConfig config;
    // Both values differ from the dialog's, so an overwrite by save_print_config would show in the
    // checks below.
    config.printer_name = QStringLiteral("Other");
    config.print_mode = PrintOptions::MODE_COMPATIBLE;
    service.save_print_config(config);

    SettingsService other;
    EXPECT_EQ(other.load_last_printer_name(), QStringLiteral("财务部打印机"));
    EXPECT_EQ(other.load_last_print_mode(), PrintOptions::MODE_FAST);

    // A number where a name belongs is read as its text, not dropped.
    put(SettingsService::PRINT_DIALOG_GROUP, QStringLiteral("printer_name"), 42);
    EXPECT_EQ(SettingsService{}.load_last_printer_name(), QStringLiteral("42"));
}

TEST_F(SettingsServiceTest, MainWindowGeometryAndSplitterSizes) {
    SettingsService service;
    // The length is given because the data contains zero bytes; built from the bare literal, the
    // array would end after the first four bytes.
    const QByteArray geometry("\x01\xd9\xd0\xcb\x00\x03\x00\x00\xff", 9);
    service.save_main_window_geometry(geometry);
    // The zero in the middle stands for a pane of no width and must neither be dropped nor make
    // the list invalid.
    service.save_main_splitter_sizes({320, 0, 960});
    SettingsService other;
    EXPECT_EQ(other.load_main_window_geometry(), geometry);
    EXPECT_EQ(other.load_main_splitter_sizes(), (QList<int>{320, 0, 960}));

    struct Case {
        const char* name;
        QVariant stored;
        std::optional<QList<int>> expected;
    };
    // Unreadable entries are skipped and the others keep their order, so "300", "x", "700" gives
    // 300 and 700. When no size is left the result is nullopt, the same as for a store without
    // sizes. A bare "300" is not taken for a list of one.
    const std::vector<Case> cases = {
        {"texts with one unreadable", QStringList{"300", "x", "700"}, QList<int>{300, 700}},
        {"only unreadable texts", QStringList{"x", "1.5"}, std::nullopt},
        {"empty list", QVariantList{}, std::nullopt},
        {"not a list", QStringLiteral("300"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(SettingsService::MAIN_WINDOW_GROUP, QStringLiteral("splitter_sizes"), c.stored);
        EXPECT_EQ(SettingsService{}.load_main_splitter_sizes(), c.expected);
    }
}

// Every operation leaves its group: a handle used for several operations in a row
// still addresses the top of the store afterwards.
TEST_F(SettingsServiceTest, OperationsLeaveTheirGroup) {
    // One instance is used throughout on purpose: if an operation left its group open, the next
    // save would land in a group nested inside it.
    SettingsService service;
    service.save_print_config(PrintConfig{});
    service.save_last_printer_name(QStringLiteral("P"));
    service.save_main_splitter_sizes({1, 2});
    service.load_print_config();
    service.load_main_window_geometry();
    service.save_last_print_mode(PrintOptions::MODE_FAST);

    raw().sync();
    // Compared as a complete list, so a stray additional top-level group fails the test just as a
    // missing one does.
    EXPECT_EQ(raw().childGroups(), (QStringList{SettingsService::MAIN_WINDOW_GROUP, SettingsService::PRINT_CONFIG_GROUP,
                                                SettingsService::PRINT_DIALOG_GROUP}));
    // The paths are spelled out in full, which also pins the stored names: changing them would
    // orphan settings that users already have.
    EXPECT_EQ(raw().value(QStringLiteral("printDialog/print_mode")).toString(), PrintOptions::MODE_FAST);
    EXPECT_EQ(raw().value(QStringLiteral("printDialog/printer_name")).toString(), QStringLiteral("P"));
}
