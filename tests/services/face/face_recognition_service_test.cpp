#include "services/face_recognition_service.h"
#include "support/fake_face.h"

#include <gtest/gtest.h>

namespace kesoru {
namespace {

TEST(FaceRecognitionServiceApi, TakesFakes) {
    auto detector = std::make_shared<test::FakeFaceDetector::State>();
    FaceRecognitionService service(std::make_unique<test::FakeFaceDetector>(detector));
    service.dispose();
    SUCCEED();
}

} // namespace
} // namespace kesoru
