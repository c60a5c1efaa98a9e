/*
 * Finds the nodes that use an orthographic camera in one pass over the XML. The loop tracks open
 * elements by depth, collecting the ids of orthographic cameras and, separately, which node
 * instances which camera. The two sets are joined only after the document has ended without error,
 * because a node may refer to a camera defined further down.
 */
#include "platform/ColladaCameras.h"

#include <QVector>
#include <QXmlStreamReader>

namespace ColladaCameras {

bool orthographicNodes(const QByteArray &document, QSet<QByteArray> &out, QString *error)
{
    out.clear();
    QXmlStreamReader xml(document);
    QSet<QByteArray> orthographicIds;
    struct CameraUse
    {
        QByteArray nodeId;
        QByteArray nodeName;
        QByteArray cameraId;
    };
    QVector<CameraUse> uses;
    // The node elements open around the reader, and the camera being read.
    struct NodeName
    {
        QByteArray id;
        QByteArray name;
    };
    QVector<NodeName> nodes;
    QVector<int> nodeDepths;
    QByteArray cameraId;
    // Depth of the open camera element, or -1 outside one, so that an orthographic element
    // elsewhere is ignored.
    int cameraDepth = -1;
    int depth = 0;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > MaxDepth) {
                if (error)
                    *error = QStringLiteral("Collada elements nested too deep");
                out.clear();
                return false;
            }
            const QStringRef name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            if (name == QLatin1String("camera")) {
                cameraId = attributes.value(QLatin1String("id")).toUtf8();
                cameraDepth = depth;
            } else if (name == QLatin1String("orthographic") && cameraDepth >= 0) {
                orthographicIds.insert(cameraId);
            } else if (name == QLatin1String("node")) {
                nodes.append({attributes.value(QLatin1String("id")).toUtf8(),
                              attributes.value(QLatin1String("name")).toUtf8()});
                nodeDepths.append(depth);
            } else if (name == QLatin1String("instance_camera") && !nodes.isEmpty()) {
                const QByteArray url = attributes.value(QLatin1String("url")).toUtf8();
                // Only references within the document count: "#cam1" is stored as "cam1" to match
                // the camera's id. The last open node is the innermost, so the use belongs to it
                // and not to its ancestors.
                if (url.startsWith('#'))
                    uses.append({nodes.last().id, nodes.last().name, url.mid(1)});
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Compared before depth is lowered, since an end tag closes the element at the current
            // depth. A camera opened at depth 3 is left when the end tag at depth 3 arrives.
            if (depth == cameraDepth)
                cameraDepth = -1;
            if (!nodeDepths.isEmpty() && nodeDepths.last() == depth) {
                nodeDepths.removeLast();
                nodes.removeLast();
            }
            --depth;
        }
    }
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("Collada: %1 on line %2").arg(xml.errorString()).arg(xml.lineNumber());
        return false;
    }
    for (const CameraUse &use : uses) {
        if (!orthographicIds.contains(use.cameraId))
            continue;
        // Id and name go into the same set, so a lookup by either finds the node; empty ones are
        // left out.
        if (!use.nodeId.isEmpty())
            out.insert(use.nodeId);
        if (!use.nodeName.isEmpty())
            out.insert(use.nodeName);
    }
    return true;
}

} // namespace ColladaCameras
