/*
 * Loads real pages in a web view and checks which files of an export its vellumine: addresses
 * reach. A temporary folder holds an export with good and false media, and files just outside it
 * that no address may reach. Each test gets a new view, presenter and scheme handler; the handler
 * is put on the view's profile and told the export before a page is shown. Page scripts then
 * report image sizes, recording lengths and fold state, polled until the page has settled. The
 * handler is also asked directly which addresses it gives out for an id.
 */
#include "ConversationPage.h"
#include "ConversationPagePresenter.h"
#include "ConversationPageSchemeHandler.h"
#include "ConversationRenderer.h"
#include "ExportMediaSchemeHandler.h"
#include "MarkdownConverter.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <cmath>
#include <memory>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <RecordFixtures.h>

using namespace Qt::Literals::StringLiterals;
using namespace WebViewTesting;

namespace {

// Makes the parent folders first, since QFile does not. A failed mkpath() shows up as a failed
// open, and a short write returns false.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The format is passed in rather than taken from the suffix, so the bytes are of the kind the
// caller names. The size is what the tests later recognise the picture by.
bool write_image(const QString& path, QSize size, const char* format)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(path, format);
}

// A WAV recording of a tone: 8 kHz, mono, 16-bit PCM, `seconds` long.
QByteArray wav_recording(double seconds)
{
    const int rate = 8000;
    // Half a second gives 4000 frames, and a quarter gives 2000, each of two bytes.
    const auto frames = static_cast<quint32>(rate * seconds);
    QByteArray samples;
    for (quint32 i = 0; i < frames; ++i) {
        // A 440 Hz sine with a peak of 6000, well inside the range of a 16-bit sample.
        const auto sample = static_cast<qint16>(6000 * std::sin(i * 2 * M_PI * 440 / rate));
        // Low byte first, then the high byte, as 16-bit WAV samples are stored.
        samples.append(static_cast<char>(sample & 0xFF));
        samples.append(static_cast<char>((sample >> 8) & 0xFF));
    }
    // Little-endian, as RIFF writes its numbers.
    const auto le = [](quint32 value, int bytes) {
        QByteArray out;
        // Takes the lowest byte first: 8000 is 0x1F40, so four bytes of it come out as 40 1F 00
        // 00.
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    };
    const auto le32 = [&](quint32 value) { return le(value, 4); };
    const auto le16 = [&](quint32 value) { return le(value, 2); };
    // PCM, one channel, frames per second, bytes per second (8000 * 2 = 16000), bytes per frame,
    // bits per sample. The fields add up to 16 bytes, the size written before them. A wrong byte
    // rate could make a player work out a wrong duration.
    const QByteArray format = le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    // Each chunk is a four-letter name, the size of its content and the content. Without the
    // samples the body is 4 + 8 + 16 + 8 = 36 bytes, so half a second makes 36 + 8000 = 8036.
    const QByteArray body = "WAVE" + QByteArray("fmt ") + le32(format.size()) + format + "data" +
                            le32(static_cast<quint32>(samples.size())) + samples;
    // The RIFF size leaves out the name and the size field themselves, so it is the size of the
    // body and not of the file, which is 8 bytes longer.
    return "RIFF" + le32(static_cast<quint32>(body.size())) + body;
}

// The duration of each audio element of the page, by element id (or source),
// once every one has its metadata or has failed; -1 for one that failed.
const QString DURATIONS = uR"js(
(function () {
    const players = Array.from(document.querySelectorAll('audio'));
    if (!players.every(a => a.readyState >= 1 || a.error))
        return null;
    const durations = {};
    for (const a of players)
        durations[a.id || a.getAttribute('src')] = a.error ? -1 : a.duration;
    return durations;
})()
)js"_s;

// The natural size of each image of the page, by element id, once every
// image has loaded or failed; [0, 0] for one that failed.
const QString NATURAL_SIZES = uR"js(
(function () {
    const images = Array.from(document.images);
    if (!images.every(i => i.complete))
        return null;
    const sizes = {};
    for (const i of images)
        sizes[i.id] = [i.naturalWidth, i.naturalHeight];
    return sizes;
})()
)js"_s;

} // namespace

// The export folder is made once and shared by the tests, which only read it. The view and what
// hangs on it are made anew for each test, so no page, linked address or chosen export passes from
// one test to the next.
class TestExportMediaScheme final : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this hook before it makes the application object. Qt WebEngine needs custom
    // URL schemes registered by then, so this work cannot move to initTestCase().
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void links_only_the_images_the_export_holds();
    void images_load_in_pages_of_any_size_data();
    void images_load_in_pages_of_any_size();
    void a_new_export_replaces_the_images();
    void recordings_play_from_the_export();
    void a_rendered_page_opens_its_folds_and_plays_its_recordings();
    void attachments_are_linked_only_for_the_current_export();

private:
    // Gives [width, height] by element id, or an empty map if the page failed to load or its
    // images did not settle in time.
    QVariantMap natural_sizes_of(const QString& html);
    // Gives seconds by element id, or by source for a player without an id. The map is empty if
    // the page failed to load or its players did not settle in time.
    QVariantMap durations_of(const QString& html);
    bool show(const QString& html);

    QTemporaryDir m_dir;
    QString m_export;
    // Declared before the presenter, which is given a plain pointer to it: members are destroyed
    // in reverse order, so the presenter goes first.
    std::unique_ptr<QWebEngineView> m_view;
    std::unique_ptr<ConversationPagePresenter> m_presenter;
    // Set anew by init() and used only until cleanup() of the same test.
    ExportMediaSchemeHandler* m_images = nullptr; // images, recordings and attachments
};

void TestExportMediaScheme::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A bare conversations.json with its files beside it.
    m_export = m_dir.filePath(u"export/conversations.json"_s);
    QVERIFY(write(m_export, "[]"));
    QVERIFY(write_image(m_dir.filePath(u"export/file-Good1-photo.png"_s), {37, 23}, "PNG"));
    // This picture lies in a subfolder and is asked for by the id file_00aa11, without the folder
    // or the rest of its name. Its size differs from the first picture's on both sides, so a
    // mix-up of the two would show.
    QVERIFY(
        write_image(m_dir.filePath(u"export/user-Q1w2/file_00aa11-9f8e.jpg"_s), {41, 19}, "JPG"));
    // The name promises a picture and the bytes are words, so a check by suffix alone would let it
    // through.
    QVERIFY(write(m_dir.filePath(u"export/file-Text1-notes.png"_s), "not an image"));
    // A real picture one level above the export. If its address fails to load, that is not because
    // the file is missing.
    QVERIFY(write_image(m_dir.filePath(u"outside.png"_s), {11, 13}, "PNG"));
    QVERIFY(write(m_dir.filePath(u"export/audio/file_00cc22-5e0c.wav"_s), wav_recording(0.5)));
    // Half as long as the recording in the audio folder, so the durations tell the two apart.
    QVERIFY(write(m_dir.filePath(u"export/file_00dd33-take.wav"_s), wav_recording(0.25)));
    // Begins with the letters of a RIFF file but has no valid chunks after them, so looking at the
    // first four bytes is not enough.
    QVERIFY(write(m_dir.filePath(u"export/audio/file_00ee44-x.wav"_s), "RIFF, but words"));
    QVERIFY(write(m_dir.filePath(u"export/file-Resume1-Resume.pdf"_s), "%PDF-1.4 resume"));
    QVERIFY(write(m_dir.filePath(u"outside.wav"_s), wav_recording(0.5)));
}

// Qt Test runs this before each test and each row of a table, and cleanup() after it.
void TestExportMediaScheme::init()
{
    m_view = WebViewTesting::shown_conversation_view();
    // The fold test sends mouse events to this window, so it must be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_presenter = std::make_unique<ConversationPagePresenter>(m_view.get());
    m_images = new ExportMediaSchemeHandler(m_view.get());
    // The handler must be on the profile before a page is shown, or the page's requests for its
    // media would find nobody to answer them.
    m_images->serve_on(m_view->page()->profile());
    m_images->show_export(m_export);
}

void TestExportMediaScheme::cleanup()
{
    // The presenter was given the view's plain pointer, so it goes before the view.
    m_presenter.reset();
    m_view.reset();
}

bool TestExportMediaScheme::show(const QString& html)
{
    // The spy exists before the page is asked for, so a load that ends early is not missed. The
    // signal's one argument tells whether the load succeeded; a timeout counts as a failure.
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    m_presenter->show_page(html);
    return finished.wait(60000) && finished.first().first().toBool();
}

QVariantMap TestExportMediaScheme::durations_of(const QString& html)
{
    if (!show(html))
        return {};
    QVariant durations;
    // The end of loading does not mean that each player has its metadata, so the script is asked
    // again until it stops returning null. After 30 seconds the result is an empty map, which
    // callers must tell from real durations.
    if (!QTest::qWaitFor(
            [&] {
                durations = run_js(m_view->page(), DURATIONS);
                return durations.isValid() && !durations.isNull();
            },
            30000))
        return {};
    return durations.toMap();
}

QVariantMap TestExportMediaScheme::natural_sizes_of(const QString& html)
{
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    m_presenter->show_page(html);
    if (!finished.wait(60000) || !finished.first().first().toBool())
        return {};
    QVariant sizes;
    // An image that failed counts as complete too, so broken addresses do not hold up the wait;
    // they come back as [0, 0].
    if (!QTest::qWaitFor(
            [&] {
                sizes = run_js(m_view->page(), NATURAL_SIZES);
                return sizes.isValid() && !sizes.isNull();
            },
            30000))
        return {};
    return sizes.toMap();
}

void TestExportMediaScheme::links_only_the_images_the_export_holds()
{
    // The address is made of the id and not of the file name, so the page never sees where the
    // file lies.
    QCOMPARE(m_images->image_address("file-Good1"), std::string("vellumine://image/file-Good1"));
    QCOMPARE(m_images->image_address("file_00aa11"), std::string("vellumine://image/file_00aa11"));
    // The file is there but is no picture, so it gets the same empty address as an id without a
    // file.
    QCOMPARE(m_images->image_address("file-Text1"), std::string());
    QCOMPARE(m_images->image_address("file-Missing1"), std::string());
}

void TestExportMediaScheme::images_load_in_pages_of_any_size_data()
{
    QTest::addColumn<qsizetype>("filler");
    QTest::newRow("small page") << qsizetype(0);
    // QWebEngineView::setHtml() cannot show content over 2 MB. The filler of 3145728 letters puts
    // the page above that limit.
    QTest::newRow("page over 2 MB") << qsizetype(3 * 1024 * 1024);
}

void TestExportMediaScheme::images_load_in_pages_of_any_size()
{
    QFETCH(qsizetype, filler);
    // The addresses are typed in by hand, so image_address() has no chance to hold back a bad one:
    // the handler itself must refuse it. The bad ones try a false picture, an unknown id, a way
    // out of the folder plain and escaped, a path in place of an id, a query and a wrong host.
    const QString html = u"<body>"
                         u"<img id='png' src='vellumine://image/file-Good1'>"
                         u"<img id='jpeg' src='vellumine://image/file_00aa11'>"
                         u"<img id='not_an_image' src='vellumine://image/file-Text1'>"
                         u"<img id='missing' src='vellumine://image/file-Missing1'>"
                         u"<img id='outside' src='vellumine://image/../outside.png'>"
                         u"<img id='escaped_outside' src='vellumine://image/..%2Foutside.png'>"
                         u"<img id='folder' src='vellumine://image/user-Q1w2/file_00aa11-9f8e.jpg'>"
                         u"<img id='query' src='vellumine://image/file-Good1?x=1'>"
                         u"<img id='other_host' src='vellumine://images/file-Good1'>"
                         u"<p>"_s +
                         QString(filler, u'x') + u"</p></body>"_s;

    const QVariantMap sizes = natural_sizes_of(html);
    // The page itself must come from its own scheme, whatever its size.
    QCOMPARE(m_view->url().scheme(), QLatin1StringView(ConversationPageSchemeHandler::SCHEME));
    QCOMPARE(sizes.value(u"png"_s).toList(), (QVariantList{37, 23}));
    QCOMPARE(sizes.value(u"jpeg"_s).toList(), (QVariantList{41, 19}));
    const QVariantList failed{0, 0};
    // An id missing from the map gives an empty list, which is not [0, 0], so a page that did not
    // load cannot pass for refused images.
    for (const QString& id : {u"not_an_image"_s, u"missing"_s, u"outside"_s, u"escaped_outside"_s,
                              u"folder"_s, u"query"_s, u"other_host"_s})
        QVERIFY2(sizes.value(id).toList() == failed, qPrintable(id));
}

void TestExportMediaScheme::a_new_export_replaces_the_images()
{
    // Lives to the end of the test, so its files are still there while the page loads them.
    QTemporaryDir other;
    const QString path = other.filePath(u"conversations.json"_s);
    QVERIFY(write(path, "[]"));
    QVERIFY(write_image(other.filePath(u"file-Other1-x.png"_s), {5, 7}, "PNG"));
    m_images->show_export(path);
    // The old picture is still on the disk; it is refused because its export is no longer the one
    // shown.
    QCOMPARE(m_images->image_address("file-Good1"), std::string());
    const QVariantMap sizes =
        natural_sizes_of(u"<body><img id='old' src='vellumine://image/file-Good1'>"
                         u"<img id='new' src='vellumine://image/file-Other1'></body>"_s);
    QCOMPARE(sizes.value(u"old"_s).toList(), (QVariantList{0, 0}));
    QCOMPARE(sizes.value(u"new"_s).toList(), (QVariantList{5, 7}));
}

void TestExportMediaScheme::recordings_play_from_the_export()
{
    // The recording lies in the audio folder, yet its address holds only the id.
    QCOMPARE(m_images->audio_address("file_00cc22"), std::string("vellumine://audio/file_00cc22"));
    QCOMPARE(m_images->audio_address("file_00ee44"), std::string());
    QCOMPARE(m_images->audio_address("file-Good1"), std::string()); // an image is no recording

    // With preload set to metadata each player fetches enough to learn its length without being
    // started, which is what DURATIONS waits for. Besides addresses like those of the image test,
    // the page asks for a good recording under the image and attachment hosts, where it must not
    // be served.
    const QVariantMap durations = durations_of(
        u"<body>"
        u"<audio id='folder' preload='metadata' src='vellumine://audio/file_00cc22'></audio>"
        u"<audio id='root' preload='metadata' src='vellumine://audio/file_00dd33'></audio>"
        u"<audio id='not_audio' preload='metadata' src='vellumine://audio/file_00ee44'></audio>"
        u"<audio id='image' preload='metadata' src='vellumine://audio/file-Good1'></audio>"
        u"<audio id='missing' preload='metadata' src='vellumine://audio/file_00ff55'></audio>"
        u"<audio id='outside' preload='metadata' src='vellumine://audio/../outside.wav'></audio>"
        u"<audio id='escaped' preload='metadata' src='vellumine://audio/..%2Foutside.wav'></audio>"
        u"<audio id='path' preload='metadata' "
        u"src='vellumine://audio/audio/file_00cc22-5e0c.wav'></audio>"
        u"<audio id='as_image' preload='metadata' src='vellumine://image/file_00cc22'></audio>"
        u"<audio id='as_attachment' preload='metadata' "
        u"src='vellumine://attachment/file_00cc22'></audio>"
        u"</body>"_s);
    // Missing entries read as 0, so an empty map is caught here as a page that never settled and
    // not as a wrong length.
    QVERIFY(!durations.isEmpty());
    // 4000 frames at 8000 a second are 0.5 seconds: the whole file arrived with its header intact.
    QCOMPARE(durations.value(u"folder"_s).toDouble(), 0.5);
    QCOMPARE(durations.value(u"root"_s).toDouble(), 0.25);
    // Attachments are opened by the window, never served to the page.
    for (const QString& id : {u"not_audio"_s, u"image"_s, u"missing"_s, u"outside"_s, u"escaped"_s,
                              u"path"_s, u"as_image"_s, u"as_attachment"_s})
        QVERIFY2(durations.value(id).toDouble() == -1, qPrintable(id));
}

// The page as the window shows it: a reasoning fold opens when its summary is
// clicked, and the player of a spoken prompt knows its recording's length.
void TestExportMediaScheme::a_rendered_page_opens_its_folds_and_plays_its_recordings()
{
    // One unbroken chain runs from the root through the spoken prompt, the thoughts and the recap
    // to the answer, which is the current node. The pointer in the prompt names file_00cc22, the
    // half-second recording of initTestCase(), so the player has a real file to load.
    const ConversationRecord conversation = record_fixtures::record(std::string_view(R"j({
        "title": "Spoken", "current_node": "answer",
        "mapping": {
            "root": {"parent": null, "children": ["spoken"], "message": null},
            "spoken": {"parent": "root", "children": ["thoughts"], "message": {
                "author": {"role": "user"}, "create_time": 1750000000,
                "content": {"content_type": "multimodal_text", "parts": [
                    {"content_type": "audio_transcription", "text": "Is the tide high at noon?",
                     "direction": "in"},
                    {"content_type": "real_time_user_audio_video_asset_pointer",
                     "audio_asset_pointer": {"content_type": "audio_asset_pointer",
                        "asset_pointer": "sediment://file_00cc22", "format": "wav"}}]}}},
            "thoughts": {"parent": "spoken", "children": ["recap"], "message": {
                "author": {"role": "assistant"}, "create_time": 1750000001,
                "content": {"content_type": "thoughts", "thoughts": [
                    {"summary": "Reading the tide table", "content": "High water is at 12:40."}]}}},
            "recap": {"parent": "thoughts", "children": ["answer"], "message": {
                "author": {"role": "assistant"}, "create_time": 1750000002,
                "content": {"content_type": "reasoning_recap", "content": "Thought for 4s"}}},
            "answer": {"parent": "recap", "children": [], "message": {
                "author": {"role": "assistant"}, "create_time": 1750000003,
                "content": {"content_type": "text", "parts": ["Nearly: high tide is at 12:40."]}}}
        }})j"));
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    // The same handler is passed for both of the last two arguments, and it also answers the
    // requests of the page. The addresses written here thus meet the export they were made from.
    QVERIFY(show(renderer.render_conversation(conversation.value(), {}, m_images, m_images)));

    // Script fragments, put together below so that each query finds the fold afresh in the page.
    const QString fold = u"document.querySelector('details.reasoning')"_s;
    const QString fold_height = u"Math.round(%1.getBoundingClientRect().height)"_s.arg(fold);
    QCOMPARE(run_js(m_view->page(), fold + u".open"_s).toBool(), false);
    // The height with only the summary showing, the measure for the open fold later.
    const int closed_height = run_js(m_view->page(), fold_height).toInt();
    QVERIFY(closed_height > 0);
    // Aims 20 pixels in from the left edge of the summary and halfway down it. The numbers are
    // relative to the page's visible area and serve as widget coordinates below.
    const QVariantList point =
        run_js(m_view->page(), u"(function(){const r=%1.querySelector('summary')"
                               u".getBoundingClientRect();return [Math.round(r.left+20),"
                               u"Math.round(r.top+r.height/2)];})()"_s.arg(fold))
            .toList();
    // A script that failed gives an empty list, and reading its elements would go out of bounds.
    QCOMPARE(point.size(), 2);
    const QPoint summary(point[0].toInt(), point[1].toInt());
    // Qt WebEngine takes its input in an inner widget, the view's focus proxy; mouse events sent
    // to the view itself would not reach the page.
    QWidget* target = m_view->focusProxy() ? m_view->focusProxy() : m_view.get();
    QTest::mouseMove(target, summary);
    QTest::mouseClick(target, Qt::LeftButton, {}, summary);
    // The page handles the click in another process, so the fold opens some time after
    // mouseClick() returns.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(m_view->page(), fold + u".open"_s).toBool(), 20000);
    // Open, it shows the thoughts below its summary.
    QTRY_VERIFY_WITH_TIMEOUT(run_js(m_view->page(), fold_height).toInt() > 2 * closed_height,
                             20000);

    QVariant durations;
    QTRY_VERIFY_WITH_TIMEOUT(
        (durations = run_js(m_view->page(), DURATIONS)).isValid() && !durations.isNull(), 30000);
    // The rendered player is looked up by its source, which DURATIONS uses as the key when an
    // element has no id.
    QCOMPARE(durations.toMap().value(u"vellumine://audio/file_00cc22"_s).toDouble(), 0.5);
}

void TestExportMediaScheme::attachments_are_linked_only_for_the_current_export()
{
    const QUrl address(u"vellumine://attachment/file-Resume1"_s);
    QVERIFY(!m_images->linked_attachment(address)); // no page has linked it yet
    // Asking for the address is what links the attachment: the same lookup failed just above and
    // succeeds below.
    QCOMPARE(m_images->attachment_address("file-Resume1", "Resume.pdf"),
             std::string("vellumine://attachment/file-Resume1"));
    QCOMPARE(m_images->attachment_address("file-Missing1", "Gone.pdf"), std::string());
    QCOMPARE(m_images->linked_attachment(address), std::optional<std::string>("file-Resume1"));
    // Each address differs from the linked one in one respect: the id, a query, a fragment, a
    // path, the host or the scheme. Only the exact address may lead to a file.
    for (const QString& other :
         {u"vellumine://attachment/file-Missing1"_s, u"vellumine://attachment/file-Resume1?x=1"_s,
          u"vellumine://attachment/file-Resume1#x"_s, u"vellumine://attachment/../file-Resume1"_s,
          u"vellumine://attachment/x/file-Resume1"_s, u"vellumine://image/file-Resume1"_s,
          u"https://attachment/file-Resume1"_s})
        QVERIFY2(!m_images->linked_attachment(QUrl(other)), qPrintable(other));

    // A new export forgets what the pages of the last one linked.
    m_images->show_export(m_export);
    // The same export was shown again, so it is the call itself that clears the links and not a
    // change of folder.
    QVERIFY(!m_images->linked_attachment(address));
}

QTEST_MAIN(TestExportMediaScheme)
#include "test_export_media_scheme.moc"
