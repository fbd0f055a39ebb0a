/*
 * Checks the rules that turn detected face boxes into an automatic capture. The boxes of one frame
 * are judged by evaluate, isStable compares a box with a reference box, and Guide applies limits
 * of this kind over time. Guide keeps state between calls, so the order of calls inside each of
 * its tests matters. Times are microsecond counts handed in by the test, so nothing waits on a
 * real clock.
 */
#include "viewmodels/face_capture.h"

#include <gtest/gtest.h>

using namespace kesoru::face_capture;

namespace {

// Sizes whose 2 % and 4 % are exact in binary, so the limits are tested as written.
constexpr double W = 500;
constexpr double H = 400;

QRectF box(double left, double top, double width, double height = 150) { return {left, top, width, height}; }

// With W = 500 the side margin is 10 and the smallest accepted width 90; with H = 400 the bottom
// margin is 8, so a bottom at 392 is already too close. Exactly 18 % is wide enough, while exactly
// 2 % from an edge is not far enough. In the "two" case the second box ends at 520, past the
// frame, and the number of faces still decides.
TEST(FaceCaptureEvaluate, EachStateAtItsEdge) {
    const struct {
        const char* name;
        std::vector<QRectF> faces;
        GuideState expected;
    } cases[] = {
        {"none", {}, GuideState::noFace},
        {"two", {box(200, 150, 120), box(400, 150, 120)}, GuideState::multipleFaces},
        {"width_18_percent", {box(200, 150, 0.18 * W)}, GuideState::good},
        {"just_under_18_percent", {box(200, 150, 0.18 * W - 0.01)}, GuideState::tooFar},
        {"left_at_2_percent", {box(0.02 * W, 150, 200)}, GuideState::tooClose},
        {"left_just_inside", {box(0.02 * W + 0.01, 150, 200)}, GuideState::good},
        {"bottom_at_margin", {QRectF(QPointF(200, 150), QPointF(400, H - 0.02 * H))}, GuideState::tooClose},
        {"right_at_margin", {QRectF(QPointF(300, 150), QPointF(W - 0.02 * W, 300))}, GuideState::tooClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluate(c.faces, W, H), c.expected);
    }
    EXPECT_EQ(statusText(GuideState::good), QStringLiteral("Parfait, ne bougez plus..."));
    EXPECT_EQ(statusText(GuideState::tooFar), QStringLiteral("Rapprochez-vous un peu"));
    EXPECT_EQ(statusText(GuideState::tooClose), QStringLiteral("Éloignez-vous un peu"));
    EXPECT_EQ(statusText(GuideState::multipleFaces), QStringLiteral("Un seul visage à la fois"));
}

// The drift limit is 20 across and 16 down, each taken from its own side of the frame. The size
// cases shift the left edge or the centre by 15 at most, so the width alone decides them: 230
// against 200 is exactly 15 %.
TEST(FaceCaptureStability, DriftOrSizeAtTheLimitIsNotStable) {
    const QRectF ref = box(200, 150, 200);
    const struct {
        const char* name;
        QRectF current;
        bool stable;
    } cases[] = {
        {"same", ref, true},
        {"drift_x_under_4_percent", ref.translated(0.04 * W - 0.01, 0), true},
        {"drift_x_4_percent", ref.translated(0.04 * W, 0), false},
        {"drift_y_4_percent", ref.translated(0, 0.04 * H), false},
        {"size_under_15_percent", box(200, 150, 229.9), true},
        {"size_15_percent", box(200, 150, 230), false},
        {"size_minus_15_percent", box(215, 150, 170), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isStable(c.current, ref, W, H), c.stable);
    }
}

TEST(FaceCaptureGuide, FramesArePacedAt200MsAndOneAtATime) {
    Guide g;
    EXPECT_TRUE(g.accepts(1'000'000));
    EXPECT_FALSE(g.accepts(2'000'000)); // still analysing
    g.analysisEnded();
    // The pace is counted from the frame accepted at 1'000'000: 199 ms later is refused, 200 ms
    // later is accepted.
    EXPECT_FALSE(g.accepts(1'199'000));
    EXPECT_TRUE(g.accepts(1'200'000));
    g.analysisEnded();
    ASSERT_TRUE(g.beginCapture());
    EXPECT_FALSE(g.beginCapture());
    EXPECT_FALSE(g.accepts(9'000'000));
}

TEST(FaceCaptureGuide, StableFor1500MsCapturesOnceAndAnyBreakRestartsTheCount) {
    Guide g;
    const QRectF face = box(200, 150, 200);
    int64_t t = 0;
    auto frame = [&](const std::vector<QRectF>& faces, int64_t at) { return g.analysed(faces, W, H, at); };

    EXPECT_TRUE(frame({face}, t).stateChanged);
    // A period that began at time 0 is a held value, distinct from the empty result that
    // stableSince gives after a break.
    EXPECT_EQ(g.stableSince(), 0);
    EXPECT_FALSE(frame({face}, 1'499'999).capture);
    // Two faces restart the period.
    EXPECT_EQ(g.analysed({face, box(420, 150, 150)}, W, H, 1'600'000).capture, false);
    EXPECT_EQ(g.state(), GuideState::multipleFaces);
    EXPECT_FALSE(g.stableSince());
    t = 2'000'000;
    frame({face}, t);
    // A creep of 4 % since the period's first frame starts a new period from the moved box.
    const QRectF moved = face.translated(0.04 * W, 0);
    // Each step of the creep is only 10, under the limit of 20. Comparing with the previous frame
    // would miss it; the period's first frame is the reference.
    EXPECT_FALSE(frame({face.translated(0.02 * W, 0)}, t + 500'000).capture);
    EXPECT_FALSE(frame({moved}, t + 1'000'000).capture);
    EXPECT_EQ(g.stableSince(), t + 1'000'000);
    // A size jump of 15 % as well.
    const QRectF bigger = QRectF(moved.topLeft(), QSizeF(230, moved.height()));
    EXPECT_FALSE(frame({bigger}, t + 1'200'000).capture);
    EXPECT_EQ(g.stableSince(), t + 1'200'000);
    // The last period began at t + 1'200'000, so this frame is exactly 1'500'000 later and the
    // limit itself counts.
    const Guide::Step done = frame({bigger}, t + 2'700'000);
    EXPECT_TRUE(done.capture);
    EXPECT_FALSE(g.stableSince());
    // The period that follows counts from scratch.
    EXPECT_FALSE(frame({bigger}, t + 2'900'000).capture);
}

} // namespace
