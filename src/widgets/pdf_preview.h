#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

class QBuffer;
class QPdfDocument;
class QPdfView;
class QPushButton;

namespace kesoru {

// Shows a finished PDF document with its print and share actions. There is no choice of page
// format or orientation: the document is printed and shared as it was made.
class PdfPreview : public QWidget {
    Q_OBJECT
public:
    explicit PdfPreview(QWidget* parent = nullptr);
    ~PdfPreview() override;

    // `shareName` is the file name a shared copy gets.
    void setDocument(const QByteArray& pdf, const QString& shareName);

    QByteArray bytes() const { return _bytes; }
    QString shareName() const { return _shareName; }
    QPdfDocument* document() const { return _document; }
    QPdfView* view() const { return _view; }
    int pageCount() const;
    bool isReady() const;

    QPushButton* printButton() const { return _print; }
    QPushButton* shareButton() const { return _share; }

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    void documentReady(int pageCount);
    void documentFailed();

private:
    // Never throws: a failure is logged and shown.
    static QCoro::Task<void> _send(QPointer<PdfPreview> self, QCoro::Task<void> sending, QString what);

    QByteArray _bytes;
    QString _shareName;
    QBuffer* _buffer = nullptr;
    QPdfDocument* _document = nullptr;
    QPdfView* _view = nullptr;
    QPushButton* _print = nullptr;
    QPushButton* _share = nullptr;
};

} // namespace kesoru
