// The aurora backdrop at 860 x 780: a frame painted from its cache (what every repaint of a
// still or slowly swaying backdrop costs) must stay under 2 ms. Composing a new frame, which
// happens only when a glow reaches a new pixel or the lighting changes, is measured beside it.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "Kit/AuroraRenderer.h"

namespace {

const QSize size(860, 780);

void BM_auroraPaintFromCache(benchmark::State& state) {
    tavorin::AuroraRenderer renderer;
    QImage window(size, QImage::Format_RGB32);
    {
        QPainter warm(&window);
        renderer.paint(warm, window.rect(), 1, 0.5);
    }
    for (auto _ : state) {
        QPainter painter(&window);
        renderer.paint(painter, window.rect(), 1, 0.5);
        painter.end();
        benchmark::DoNotOptimize(window.constBits());
    }
}
BENCHMARK(BM_auroraPaintFromCache)->Unit(benchmark::kMicrosecond);

// Each frame the glows move by a pixel: compose, then paint.
void BM_auroraPaintWhileDrifting(benchmark::State& state) {
    tavorin::AuroraRenderer renderer;
    QImage window(size, QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        const double drift = (step++ % 30) / 30.0;
        QPainter painter(&window);
        renderer.paint(painter, window.rect(), 0, drift);
        painter.end();
        benchmark::DoNotOptimize(window.constBits());
    }
}
BENCHMARK(BM_auroraPaintWhileDrifting)->Unit(benchmark::kMicrosecond);

// Building the three blurred glows for a new size (once per resize).
void BM_auroraNewSize(benchmark::State& state) {
    int step = 0;
    for (auto _ : state) {
        tavorin::AuroraRenderer renderer;
        benchmark::DoNotOptimize(renderer.frame(size + QSize(step++ % 2, 0), 1, 0, 0).constBits());
    }
}
BENCHMARK(BM_auroraNewSize)->Unit(benchmark::kMillisecond);

}  // namespace
