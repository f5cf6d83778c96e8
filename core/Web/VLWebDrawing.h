#pragma once

#include <QByteArray>

// How the web views' pages reach the screen. The web engine hands each view's frames to a render
// widget that composes them through OpenGL, and a window holding one is then composed through
// OpenGL as a whole. Where OpenGL itself is drawn by the processor (llvmpipe and its kind: no
// graphics card, a virtual display, a remote session) that costs more than it saves: every
// composition of the window copies it whole twice, and each new view's render widget clears fresh
// frame buffers, a tenth of a second of the main thread at a first page. There the views draw in
// software (the engine composes its frames itself, as it does where it finds no usable graphics
// card) and the window stays a plain raster window.
class VLWebDrawing {
public:
    // True for the OpenGL renderers (GL_RENDERER) that draw with the processor.
    static bool isSoftwareRenderer(const QByteArray &renderer);

    // The platform's OpenGL renderer, as GL_RENDERER names it; empty where there is no OpenGL.
    // Main thread, with the application object.
    static QByteArray openGLRenderer();

    // Decides, once per process, how web views draw: in software where the display's OpenGL is
    // drawn by the processor, through OpenGL otherwise. Leaves what the environment chose
    // (QT_QUICK_BACKEND, QSG_RHI_BACKEND) and the platforms without a display (offscreen and the
    // like). Main thread, after the application object is made and before the first web view or
    // render widget; one line in the log says what was chosen. The choice.
    enum class Choice { OpenGL, Software, Unchanged };
    static Choice choose();
    // True once the web views draw in software (chosen here or by the environment).
    static bool drawsInSoftware();
};
