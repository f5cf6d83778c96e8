#include "core/Web/VLWebDrawing.h"

#include <gtest/gtest.h>

namespace {

// The renderers as the drivers name them (GL_RENDERER): those drawn by the processor, and real
// graphics cards whose names carry a word of the software ones' ("LLVM" of a card's compiler).
TEST(WebDrawing, OnlyRenderersDrawnByTheProcessorCountAsSoftware)
{
    struct Case {
        const char *renderer;
        bool software;
    };
    const Case cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
        { "softpipe", true },
        { "Software Rasterizer", true },
        { "Mesa X11 swrast", true },
        { "Mesa OffScreen", true },
        { "SwiftShader Device (Subzero) (0x0000C0DE)", true },
        { "Google SwiftShader", true },
        { "D3D12 (Microsoft Basic Render Driver)", true },
        { "AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
        { "NVIDIA GeForce GTX 1080/PCIe/SSE2", false },
        { "virgl (NVIDIA GeForce RTX 3060)", false },
        { "D3D12 (NVIDIA GeForce RTX 3060)", false },
        { "", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLWebDrawing::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

} // namespace
