#include "ConversationPage.h"
#include "ConversationPagePresenter.h"
#include "ConversationPageSchemeHandler.h"
#include "ExportImageSchemeHandler.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::Literals::StringLiterals;
using namespace WebViewTesting;

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool write_image(const QString& path, QSize size, const char* format)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(path, format);
}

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

class TestExportImageScheme final : public QObject
{
    Q_OBJECT

public:
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void links_only_the_images_the_export_holds();
    void images_load_in_pages_of_any_size_data();
    void images_load_in_pages_of_any_size();
    void a_new_export_replaces_the_images();

private:
    QVariantMap natural_sizes_of(const QString& html);

    QTemporaryDir m_dir;
    QString m_export;
    std::unique_ptr<QWebEngineView> m_view;
    std::unique_ptr<ConversationPagePresenter> m_presenter;
    ExportImageSchemeHandler* m_images = nullptr;
};

void TestExportImageScheme::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A bare conversations.json with its files beside it.
    m_export = m_dir.filePath(u"export/conversations.json"_s);
    QVERIFY(write(m_export, "[]"));
    QVERIFY(write_image(m_dir.filePath(u"export/file-Good1-photo.png"_s), {37, 23}, "PNG"));
    QVERIFY(
        write_image(m_dir.filePath(u"export/user-Q1w2/file_00aa11-9f8e.jpg"_s), {41, 19}, "JPG"));
    QVERIFY(write(m_dir.filePath(u"export/file-Text1-notes.png"_s), "not an image"));
    QVERIFY(write_image(m_dir.filePath(u"outside.png"_s), {11, 13}, "PNG"));
}

void TestExportImageScheme::init()
{
    m_view = WebViewTesting::shown_conversation_view();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_presenter = std::make_unique<ConversationPagePresenter>(m_view.get());
    m_images = new ExportImageSchemeHandler(m_view.get());
    m_images->serve_on(m_view->page()->profile());
    m_images->show_export(m_export);
}

void TestExportImageScheme::cleanup()
{
    m_presenter.reset();
    m_view.reset();
}

QVariantMap TestExportImageScheme::natural_sizes_of(const QString& html)
{
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    m_presenter->show_page(html);
    if (!finished.wait(60000) || !finished.first().first().toBool())
        return {};
    QVariant sizes;
    if (!QTest::qWaitFor(
            [&] {
                sizes = run_js(m_view->page(), NATURAL_SIZES);
                return sizes.isValid() && !sizes.isNull();
            },
            30000))
        return {};
    return sizes.toMap();
}

void TestExportImageScheme::links_only_the_images_the_export_holds()
{
    QCOMPARE(m_images->image_address("file-Good1"), std::string("vellumine://image/file-Good1"));
    QCOMPARE(m_images->image_address("file_00aa11"), std::string("vellumine://image/file_00aa11"));
    QCOMPARE(m_images->image_address("file-Text1"), std::string());
    QCOMPARE(m_images->image_address("file-Missing1"), std::string());
}

void TestExportImageScheme::images_load_in_pages_of_any_size_data()
{
    QTest::addColumn<qsizetype>("filler");
    QTest::newRow("small page") << qsizetype(0);
    QTest::newRow("page over 2 MB") << qsizetype(3 * 1024 * 1024);
}

void TestExportImageScheme::images_load_in_pages_of_any_size()
{
    QFETCH(qsizetype, filler);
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
    QCOMPARE(m_view->url().scheme(), QLatin1StringView(ConversationPageSchemeHandler::SCHEME));
    QCOMPARE(sizes.value(u"png"_s).toList(), (QVariantList{37, 23}));
    QCOMPARE(sizes.value(u"jpeg"_s).toList(), (QVariantList{41, 19}));
    const QVariantList failed{0, 0};
    for (const QString& id : {u"not_an_image"_s, u"missing"_s, u"outside"_s, u"escaped_outside"_s,
                              u"folder"_s, u"query"_s, u"other_host"_s})
        QVERIFY2(sizes.value(id).toList() == failed, qPrintable(id));
}

void TestExportImageScheme::a_new_export_replaces_the_images()
{
    QTemporaryDir other;
    const QString path = other.filePath(u"conversations.json"_s);
    QVERIFY(write(path, "[]"));
    QVERIFY(write_image(other.filePath(u"file-Other1-x.png"_s), {5, 7}, "PNG"));
    m_images->show_export(path);
    QCOMPARE(m_images->image_address("file-Good1"), std::string());
    const QVariantMap sizes =
        natural_sizes_of(u"<body><img id='old' src='vellumine://image/file-Good1'>"
                         u"<img id='new' src='vellumine://image/file-Other1'></body>"_s);
    QCOMPARE(sizes.value(u"old"_s).toList(), (QVariantList{0, 0}));
    QCOMPARE(sizes.value(u"new"_s).toList(), (QVariantList{5, 7}));
}

QTEST_MAIN(TestExportImageScheme)
#include "test_export_image_scheme.moc"
