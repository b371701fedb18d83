/*
 * Checks how ZipArchive opens, streams, inflates and refuses archives, all built in memory. One
 * builder packs given members, while a hand-made one also lets a test claim any size for a member,
 * so that headers can lie. A test opens the outer bytes, finds a member by name, then streams it,
 * inflates it whole or opens it as a nested archive. Refusals come back as ExportLoadError
 * messages, caught by small helpers and compared as text, or as a null result from inflating
 * whole. Qt Test fills the rows of a test from the slot of the same name ending in _data.
 */
#include "ExportFixtures.h"
#include "ExportLoadError.h"
#include "ExportText.h"
#include "HandMadeZip.h"
#include "ZipArchive.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The view owns nothing, so the array must outlive it. The tests pass named locals that live as
// long as the archives opened from them, not temporaries.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The message of the ExportLoadError that `call` throws; empty when it throws none.
template <typename Call> QString error_of(Call&& call)
{
    // Only ExportLoadError is turned into text. An exception of another type passes through, so it
    // cannot be mistaken for the refusal a test expects.
    try {
        call();
    } catch (const ExportLoadError& error) {
        return error.message();
    }
    return {};
}

// Everything a member's stream gives, up to the error that ends it, if any.
struct Streamed
{
    QByteArray bytes;
    QString error;
};

// Reads until the source returns 0 or throws. Bytes that came before an error are kept, so a test
// can check both how much was given out and why it ended.
Streamed stream_whole(ChunkSource& source)
{
    Streamed streamed;
    try {
        char buffer[4096];
        while (const std::size_t count = source.read(buffer, sizeof buffer))
            streamed.bytes.append(buffer, static_cast<qsizetype>(count));
    } catch (const ExportLoadError& error) {
        streamed.error = error.message();
    }
    return streamed;
}

// The compression method of a member, as its central directory states it.
int method_of(const QByteArray& archive_bytes, const char* name)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which still belongs to the QByteArray.
    zip_source_t* source =
        zip_source_buffer_create(archive_bytes.constData(), archive_bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // When opening fails the source is still the caller's and has to be freed here. When it
    // succeeds the archive owns it, and zip_discard releases both.
    if (archive == nullptr) {
        zip_source_free(source);
        return -1;
    }
    zip_stat_t stat;
    // A name that is not in the archive gives -1, the same as an archive that does not open, so
    // neither can pass for stored or deflated.
    const int method = zip_stat(archive, name, 0, &stat) == 0 ? stat.comp_method : -1;
    zip_discard(archive);
    return method;
}

const QByteArray INNER_TEXT = fixtures::array({fixtures::conversation("Inner", "1")});
// Stored members compress well, so the outer archive's deflate is kept.
QByteArray inner_archive()
{
    return fixtures::zip_archive(
        {{"conversations.json", INNER_TEXT, false}, {"padding.txt", QByteArray(4096, 'p'), false}});
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot with a _data partner runs once
// for each row, one without runs once. A column's name and type must match the QFETCH that reads
// it.
class TestZipArchive final : public QObject
{
    Q_OBJECT

private slots:
    void opens_a_nested_archive_data();
    void opens_a_nested_archive();
    void refuses_a_broken_nested_archive_data();
    void refuses_a_broken_nested_archive();
    void refuses_an_outer_archive_whose_nested_sizes_disagree();
    void refuses_an_implausible_ratio_before_inflating_data();
    void refuses_an_implausible_ratio_before_inflating();
    void the_ratio_refused_begins_past_200_times_data();
    void the_ratio_refused_begins_past_200_times();
    void refuses_a_nested_archive_past_the_memory_allowed_data();
    void refuses_a_nested_archive_past_the_memory_allowed();
    void keeps_a_percent_sign_of_a_name_in_messages_data();
    void keeps_a_percent_sign_of_a_name_in_messages();
    void never_inflates_past_the_declared_size();
    void recognises_archives_by_their_bytes_data();
    void recognises_archives_by_their_bytes();
    void inflates_a_member_in_place_or_not_at_all_data();
    void inflates_a_member_in_place_or_not_at_all();
};

void TestZipArchive::opens_a_nested_archive_data()
{
    QTest::addColumn<bool>("deflated");
    QTest::newRow("stored: read in place") << false;
    QTest::newRow("deflated: inflated into memory") << true;
}

void TestZipArchive::opens_a_nested_archive()
{
    QFETCH(bool, deflated);
    const QByteArray outer_bytes = fixtures::zip_archive(
        {{"report.html", "<p>report</p>"}, {"Activity/part.zip", inner_archive(), deflated}});
    // Makes sure the fixture really used the method the row asks for. Had it stored the nested
    // archive in both rows, the deflated path would go untested while the test passed.
    QCOMPARE(method_of(outer_bytes, "Activity/part.zip"), deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE);
    const auto outer = ZipArchive::open_bytes(view(outer_bytes));
    const auto nested = ZipArchive::open_nested(*outer, *outer->find("Activity/part.zip"));
    const ZipArchive::Member* member = nested->find("conversations.json");
    QVERIFY(member != nullptr);
    const auto source = nested->open_member(*member);
    const Streamed streamed = stream_whole(*source);
    QCOMPARE(streamed.error, QString());
    QCOMPARE(streamed.bytes, INNER_TEXT);
    // The inner member is itself stored, so inflating it whole must also work when there is
    // nothing to decompress, and must give the same text as the stream.
    const std::unique_ptr<ExportText> whole = nested->inflate_member(*member);
    QVERIFY(whole != nullptr);
    QCOMPARE(QByteArray(whole->data(), static_cast<qsizetype>(whole->size())), INNER_TEXT);
}

void TestZipArchive::refuses_a_broken_nested_archive_data()
{
    QTest::addColumn<QByteArray>("outer");
    QTest::addColumn<QString>("error");

    QByteArray lying_inner = inner_archive();
    // The local header's compressed and uncompressed sizes of its first member.
    lying_inner[18] = static_cast<char>(lying_inner[18] + 1);
    // Both sizes move by the same one byte, so the mismatch is with the central directory and not
    // between the two. Should a low byte wrap from 255 to 0, it would still differ.
    lying_inner[22] = static_cast<char>(lying_inner[22] + 1);
    QTest::newRow("a member of it whose sizes disagree with its headers")
        << fixtures::zip_archive({{"part.zip", lying_inner, false}})
        << u"part.zip is not a readable ZIP archive"_s;

    QByteArray cut = inner_archive();
    // A ZIP ends with a record of at least 22 bytes that tells where the central directory is.
    // Taking 40 bytes off the end leaves no complete one.
    cut.chop(40);
    QTest::newRow("cut short, stored") << fixtures::zip_archive({{"part.zip", cut, false}})
                                       << u"part.zip is not a readable ZIP archive"_s;
    QTest::newRow("cut short, deflated") << fixtures::zip_archive({{"part.zip", cut, true}})
                                         << u"part.zip is not a readable ZIP archive"_s;

    // 5 GiB claimed for a few KiB is also far past the ratio allowed, yet the message expected is
    // the one about 4 GiB: the size limit has to be checked before the ratio.
    QTest::newRow("over 4 GiB")
        << hand_made::archive({{"part.zip", inner_archive(), true, quint64{5} << 30}})
        << u"part.zip is an archive of more than 4 GiB inside the archive"_s;

    // The padding member alone is 4096 bytes, stored, so the inner archive inflates to far more
    // than the 100 bytes declared.
    QTest::newRow("deflated, declaring fewer bytes than it inflates to")
        << hand_made::archive({{"part.zip", inner_archive(), true, 100}})
        << u"part.zip holds more than its declared size"_s;
}

void TestZipArchive::refuses_a_broken_nested_archive()
{
    QFETCH(QByteArray, outer);
    QFETCH(QString, error);
    const auto archive = ZipArchive::open_bytes(view(outer));
    const QString message =
        error_of([&] { (void)ZipArchive::open_nested(*archive, *archive->find("part.zip")); });
    if (error.isEmpty()) {
        QCOMPARE(message, QString());
        return;
    }
    // Only the start is compared, so detail may follow it, but the whole message has to stay on
    // one line.
    QVERIFY2(message.startsWith(ExportLoadError::PREFIX + error), qPrintable(message));
    QVERIFY(!message.contains(u'\n'));
}

void TestZipArchive::refuses_an_outer_archive_whose_nested_sizes_disagree()
{
    QByteArray outer = fixtures::zip_archive({{"Activity/part.zip", inner_archive(), false}});
    // The local header's sizes of the nested archive, one byte short.
    outer[18] = static_cast<char>(outer[18] - 1);
    outer[22] = static_cast<char>(outer[22] - 1);
    // Here the outer archive is already refused when it is opened, before its nested one is asked
    // for. In the rows of the broken nested archives the outer one opens and open_nested throws.
    const QString message = error_of([&] { (void)ZipArchive::open_bytes(view(outer)); });
    QVERIFY2(
        message.startsWith(ExportLoadError::PREFIX + u"the data is not a readable ZIP archive"_s),
        qPrintable(message));
}

void TestZipArchive::refuses_an_implausible_ratio_before_inflating_data()
{
    QTest::addColumn<quint64>("declared_size");
    // Spaces deflate to almost nothing: these claims are far beyond their data.
    QTest::newRow("just past 64 MiB") << quint64{(64 << 20) + 1};
    QTest::newRow("1 GiB") << (quint64{1} << 30);
    // 40 GiB does not fit the 32-bit size fields of a ZIP header, so the claim is read from the
    // ZIP64 extra field instead.
    QTest::newRow("in the ZIP64 fields") << (quint64{40} << 30);
}

void TestZipArchive::refuses_an_implausible_ratio_before_inflating()
{
    QFETCH(quint64, declared_size);
    const QByteArray contents = "[" + QByteArray(20000, ' ') + "]";
    const QByteArray bytes =
        hand_made::archive({{"conversations.json", contents, true, declared_size}});
    const auto archive = ZipArchive::open_bytes(view(bytes));
    const ZipArchive::Member& member = *archive->find("conversations.json");
    // Refused before any memory of the declared size is taken.
    QVERIFY(archive->inflate_member(member) == nullptr);
    // The ratio in the message is a whole number, rounded down: 1000 bytes declared for 3
    // compressed ones would read as 333 times.
    const QString times = QString::number(declared_size / hand_made::deflated_size(contents));
    const QString expected = ExportLoadError::PREFIX +
                             u"conversations.json is not a plausible export: it would inflate "_s +
                             times + u" times"_s;
    QCOMPARE(error_of([&] { (void)archive->open_member(member); }), expected);
    // A file that comes with an export as well, whatever cap its reader has.
    QCOMPARE(error_of([&] { (void)archive->open_member_on_demand(member); }), expected);
    // A nested archive that claims as much is refused as well.
    const QByteArray outer =
        hand_made::archive({{"conversations.zip", contents, true, declared_size}});
    const auto outer_archive = ZipArchive::open_bytes(view(outer));
    const QString nested = error_of([&] {
        (void)ZipArchive::open_nested(*outer_archive, *outer_archive->find("conversations.zip"));
    });
    // The 40 GiB row meets the size limit for nested archives first, the two smaller ones the
    // ratio. The contents are no archive at all, so either message also shows that the claim is
    // judged before the contents are.
    const QString refusal =
        declared_size > ZipArchive::MAX_NESTED_ARCHIVE_BYTES
            ? u"conversations.zip is an archive of more than 4 GiB"_s
            : u"conversations.zip is not a plausible export: it would inflate "_s;
    QVERIFY2(nested.contains(refusal), qPrintable(nested));
}

void TestZipArchive::the_ratio_refused_begins_past_200_times_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<qint64>("over_200_times"); // added to 200 times the compressed size
    QTest::addColumn<bool>("refused");
    // Bytes that do not compress, so that 200 times them is past 64 MiB.
    QByteArray noise(400 * 1024, '\0');
    // A fixed seed gives the same noise on each run. The top byte of the state is taken because
    // the low bits of such a generator repeat after few steps.
    quint32 state = 1;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    // 400 KiB is 409600 bytes, and 200 times that is 81920000, past the 67108864 of 64 MiB. Below
    // that size the ratio would not be what decides.
    QTest::newRow("200 times") << noise << qint64{0} << false;
    QTest::newRow("a byte more than 200 times") << noise << qint64{1} << true;
    // The column is chosen so that the sum comes to exactly 64 MiB. Were the compressed size 20,
    // 4000 + 67104864 = 67108864: a huge ratio, but not a byte past the size from which ratios
    // count.
    const QByteArray spaces(1000, ' ');
    QTest::newRow("64 MiB, whatever the ratio")
        << spaces << qint64{64 << 20} - qint64(hand_made::deflated_size(spaces) * 200) << false;
}

void TestZipArchive::the_ratio_refused_begins_past_200_times()
{
    QFETCH(QByteArray, contents);
    QFETCH(qint64, over_200_times);
    QFETCH(bool, refused);
    const quint64 declared = hand_made::deflated_size(contents) * 200 + over_200_times;
    const QByteArray bytes = hand_made::archive({{"conversations.json", contents, true, declared}});
    const auto archive = ZipArchive::open_bytes(view(bytes));
    // The member is opened but not read, so it does not matter that its contents are much shorter
    // than the size declared.
    const QString error =
        error_of([&] { (void)archive->open_member(*archive->find("conversations.json")); });
    QCOMPARE(error.contains(u"is not a plausible export"_s), refused);
}

void TestZipArchive::refuses_a_nested_archive_past_the_memory_allowed_data()
{
    QTest::addColumn<bool>("deflated");
    QTest::addColumn<qint64>("allowed_beyond_its_size");
    QTest::addColumn<quint64>("held"); // -1: refused
    const auto size = static_cast<quint64>(inner_archive().size());
    QTest::newRow("deflated, exactly the memory allowed") << true << qint64{0} << size;
    // The limit is inclusive: an allowance equal to the inflated size passes, one byte less is
    // refused.
    QTest::newRow("deflated, a byte more than allowed") << true << qint64{-1} << ~quint64{0};
    // The allowance comes to size - size = 0, and the archive must still open and report 0 bytes
    // held, as it is read from the outer archive's bytes.
    QTest::newRow("stored: read in place, whatever is allowed")
        << false << -qint64(size) << quint64{0};
}

void TestZipArchive::refuses_a_nested_archive_past_the_memory_allowed()
{
    QFETCH(bool, deflated);
    QFETCH(qint64, allowed_beyond_its_size);
    QFETCH(quint64, held);
    const QByteArray outer_bytes =
        fixtures::zip_archive({{"Activity/files.zip", inner_archive(), deflated}});
    const auto outer = ZipArchive::open_bytes(view(outer_bytes));
    const auto allowed = static_cast<quint64>(inner_archive().size() + allowed_beyond_its_size);
    std::unique_ptr<ZipArchive> nested;
    const QString error = error_of([&] {
        nested = ZipArchive::open_nested(*outer, *outer->find("Activity/files.zip"), allowed);
    });
    // After a refusal nothing was assigned to nested, so the test has to return before the checks
    // below that use it.
    if (held == ~quint64{0}) {
        QCOMPARE(error,
                 ExportLoadError::PREFIX +
                     u"Activity/files.zip would take more memory to read than is left for it"_s);
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(nested->held_bytes(), held);
    QVERIFY(nested->find("conversations.json") != nullptr);
}

void TestZipArchive::keeps_a_percent_sign_of_a_name_in_messages_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    // With chained QString::arg calls, a "%1" inside a name already filled in is taken for the
    // next place to fill, and the ratio or method number would land in the file name.
    const QByteArray name = "chat %1 of %2.json";
    const QByteArray contents = "[" + QByteArray(20000, ' ') + "]";
    const quint64 declared = quint64{1} << 30;
    QTest::newRow("an implausible ratio")
        << hand_made::archive({{name, contents, true, declared}})
        << u"chat %1 of %2.json is not a plausible export: it would inflate "_s +
               QString::number(declared / hand_made::deflated_size(contents)) + u" times"_s;

    QByteArray unknown_method = hand_made::archive({{name, contents, false, std::nullopt}});
    // The method of the local header, then of the central directory's.
    constexpr char WAVPACK = 97;
    unknown_method[8] = WAVPACK;
    // The central directory entry has its method at offset 10, the local header at 8. Both must
    // change, so that they agree and the archive still opens. Neither name nor contents hold the
    // signature, so the first match is the entry itself.
    unknown_method[unknown_method.indexOf("PK\x01\x02") + 10] = WAVPACK;
    QTest::newRow("an unknown method")
        << unknown_method
        << u"chat %1 of %2.json is compressed with method 97, which is not supported"_s;
}

void TestZipArchive::keeps_a_percent_sign_of_a_name_in_messages()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    const auto opened = ZipArchive::open_bytes(view(archive));
    const ZipArchive::Member& member = *opened->find("chat %1 of %2.json");
    QCOMPARE(error_of([&] { (void)opened->open_member(member); }), ExportLoadError::PREFIX + error);
}

void TestZipArchive::never_inflates_past_the_declared_size()
{
    const QByteArray contents = "[" + QByteArray(1 << 20, ' ') + "]";
    // Far below 64 MiB, so the ratio check has nothing to refuse and the member opens. The lie
    // shows only while inflating, when more than 1 MiB comes out of a member declared as 1000
    // bytes.
    constexpr quint64 DECLARED = 1000;
    const QByteArray bytes = hand_made::archive({{"conversations.json", contents, true, DECLARED}});
    const auto archive = ZipArchive::open_bytes(view(bytes));
    const ZipArchive::Member& member = *archive->find("conversations.json");
    QVERIFY(archive->inflate_member(member) == nullptr);
    for (const bool on_demand : {false, true}) {
        const auto source =
            on_demand ? archive->open_member_on_demand(member) : archive->open_member(member);
        const Streamed streamed = stream_whole(*source);
        // The stream may give out up to the 1000 bytes declared before it fails, but not one more,
        // whichever way it was opened.
        QVERIFY(static_cast<quint64>(streamed.bytes.size()) <= DECLARED);
        QCOMPARE(
            streamed.error,
            ExportLoadError::PREFIX +
                u"conversations.json holds more than its declared size (the archive is damaged)"_s);
    }
}

void TestZipArchive::recognises_archives_by_their_bytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("deflated");
    QTest::addColumn<bool>("archive");
    QTest::newRow("an archive, stored") << inner_archive() << false << true;
    // Once deflated, the signature no longer stands at the start of the member's raw bytes, so its
    // beginning has to be inflated to be recognised.
    QTest::newRow("an archive, deflated") << inner_archive() << true << true;
    // An archive without members has no local header and starts with its end record, so looking
    // for the local header's signature alone would miss it.
    QTest::newRow("an empty archive") << hand_made::archive({}) << false << true;
    QTest::newRow("text named .zip") << "PK is not enough"_ba << false << false;
    QTest::newRow("an empty member") << QByteArray() << false << false;
}

void TestZipArchive::recognises_archives_by_their_bytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, deflated);
    QFETCH(bool, archive);
    // The member is named .zip in each row, so a name can't be what decides the answer.
    const QByteArray outer = fixtures::zip_archive({{"member.zip", bytes, deflated}});
    const auto opened = ZipArchive::open_bytes(view(outer));
    QCOMPARE(opened->holds_archive(*opened->find("member.zip")), archive);
}

// Defines a main that creates no application object. The slots defined below it run all the same,
// since the class declares them above and the moc output is included at the end.
QTEST_APPLESS_MAIN(TestZipArchive)

// A member is inflated in place, its compressed bytes read into the end of
// its own text's memory: text that compresses well, and bytes that do not
// repeat, which a writer stores in blocks a little larger than their
// contents (the room behind the text covers that), come out whole, and
// streamed the same.
void TestZipArchive::inflates_a_member_in_place_or_not_at_all_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("strategy");
    QByteArray text;
    // Each record carries the length so far, so no two are equal, though they still compress well.
    while (text.size() < (1 << 20))
        text +=
            "{\"title\":\"A conversation\",\"mapping\":{\"n\":" + QByteArray::number(text.size()) +
            "}},";
    QByteArray noise(1 << 20, '\0');
    quint32 state = 12345;
    for (char& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    QTest::newRow("text") << text << int(Z_DEFAULT_STRATEGY);
    // A stored block adds 5 bytes to at most 65535 of contents, so 1 MiB takes at least 17 blocks
    // and grows by 85 bytes or more.
    QTest::newRow("noise, stored blocks") << noise << int(Z_DEFAULT_STRATEGY);
    // The tightest order for inflating in place: once the text's 1 MiB is written, about 1 MiB of
    // noise is still unread at the end of the same memory, so writing follows close behind
    // reading.
    QTest::newRow("text, then noise") << text + noise << int(Z_DEFAULT_STRATEGY);
    // Z_FIXED keeps zlib from building dynamic Huffman codes, so the inflater meets another kind
    // of block.
    QTest::newRow("noise, then text, fixed codes") << noise + text << int(Z_FIXED);
}

void TestZipArchive::inflates_a_member_in_place_or_not_at_all()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, strategy);
    hand_made::Member deflated{"conversations.json", contents};
    deflated.strategy = strategy;
    const QByteArray bytes = hand_made::archive({deflated});
    const auto archive = ZipArchive::open_bytes(view(bytes));
    const ZipArchive::Member* member = archive->find("conversations.json");
    QVERIFY(member != nullptr);
    const std::unique_ptr<ExportText> whole = archive->inflate_member(*member);
    QVERIFY(whole != nullptr);
    QCOMPARE(QByteArray(whole->data(), static_cast<qsizetype>(whole->size())), contents);
    // The temporary that owns the stream lives until the end of this statement, so the reference
    // stays valid while stream_whole reads.
    const Streamed streamed = stream_whole(*archive->open_member(*member));
    QCOMPARE(streamed.error, QString());
    QCOMPARE(streamed.bytes, contents);
}

#include "test_zip_archive.moc"
