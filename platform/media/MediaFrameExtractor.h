#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

// Takes one still picture out of a movie file, for previews. extractAsync
// works on a thread of its own and answers with frameExtracted (queued to the
// extractor's thread), or extractFailed.
class MediaFrameExtractor : public QObject
{
    Q_OBJECT
public:
    explicit MediaFrameExtractor(QObject *parent = nullptr);
    ~MediaFrameExtractor() override;

    // The picture shown at positionMs (the first picture for a negative
    // position); a null image and the reason in error when there is none.
    static QImage extract(const QString &path, qint64 positionMs, QString *error = nullptr);

    void extractAsync(const QString &path, qint64 positionMs);

signals:
    void frameExtracted(const QImage &image, qint64 positionMs);
    void extractFailed(const QString &error);

private:
    struct Job;
    std::shared_ptr<Job> m_job;
};
