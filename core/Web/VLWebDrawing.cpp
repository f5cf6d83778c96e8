/*
 * Picks how web views draw from the name of the OpenGL renderer. choose() looks at the environment
 * first, then the platform plugin, and only then creates a context to read the name, which
 * isSoftwareRenderer() judges. A software result is kept in QQuickWindow's process-wide graphics
 * API, where drawsInSoftware() reads it back.
 */
#include "core/Web/VLWebDrawing.h"

#include "platform/VLAssert.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcWebDrawing, "vl.web.drawing")

bool VLWebDrawing::isSoftwareRenderer(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    // Mesa's llvmpipe, softpipe and classic swrast ("Software Rasterizer"), its off-screen
    // renderer, the processor-drawn Vulkan and OpenGL that browsers carry, and the one a system
    // without a graphics driver gets through Direct3D 12.
    static const char *const kSoftware[] = { "llvmpipe", "softpipe", "software rasterizer", "swrast",
        "mesa offscreen", "swiftshader", "microsoft basic render driver" };
    for (const char *software : kSoftware) {
        // A substring match, since drivers add details: "llvmpipe (256 bits)" matches "llvmpipe".
        // The entries must stay lower case, as the name was lowered.
        if (name.contains(software))
            return true;
    }
    return false;
}

QByteArray VLWebDrawing::openGLRenderer()
{
    VL_ASSERT_MAIN_THREAD();
    QOffscreenSurface surface;
    surface.create();
    if (!surface.isValid())
        return {};
    // The context every web view's shares, when the toolkit made one; a context of our own
    // otherwise.
    QOpenGLContext own;
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    if (!context || !context->isValid()) {
        if (!own.create())
            return {};
        context = &own;
    }
    if (!context->makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current; a null name becomes empty, which choose() takes
    // as no OpenGL.
    const QByteArray renderer(name ? name : "");
    context->doneCurrent();
    return renderer;
}

VLWebDrawing::Choice VLWebDrawing::choose()
{
    VL_ASSERT_MAIN_THREAD();
    static bool chosen = false;
    if (chosen)
        return Choice::Unchanged;
    // Set before the checks, so an early return also counts as the one decision. A second call
    // gives Unchanged even after Software.
    chosen = true;
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        qCInfo(lcWebDrawing) << "web views draw as the environment says";
        return Choice::Unchanged;
    }
    const QString platform = QGuiApplication::platformName();
    // "wayland-egl" passes by its prefix, while "offscreen" returns here before any context is
    // made.
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return Choice::Unchanged;
    const QByteArray renderer = openGLRenderer();
    if (renderer.isEmpty()) {
        qCInfo(lcWebDrawing) << "web views draw as the toolkit chooses: no OpenGL renderer found";
        return Choice::Unchanged;
    }
    if (!isSoftwareRenderer(renderer)) {
        qCInfo(lcWebDrawing).noquote() << "web views draw through OpenGL:" << QString::fromUtf8(renderer);
        // Nothing is set here: the toolkit's own choice stands.
        return Choice::OpenGL;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QString said = QStringLiteral("web views draw in software: OpenGL here is drawn by the "
                                        "processor (%1)")
                             .arg(QString::fromUtf8(renderer));
    qCInfo(lcWebDrawing).noquote() << said;
    return Choice::Software;
}

bool VLWebDrawing::drawsInSoftware()
{
    return QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
}
