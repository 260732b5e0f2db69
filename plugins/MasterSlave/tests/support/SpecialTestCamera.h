// Test support of the special-function plug-ins (Master/Slave, Flash
// controller, Test Pattern Generator, Infoblock, User Set Control):
//
// - SpecialTestCamera: the recording camera (RecordingTestCamera.h) of
//   specialcam.xml with a Tiravel and Ombrisk identity;
// - ModalCatcher (RecordingTestCamera.h): closes the modal message boxes a
//   tab shows (recording them) and answers its file dialogs;
// - ProcessLogCapture: the records written to the process logger "main".
#pragma once

#include "RecordingTestCamera.h"

#include <QString>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The text of the exception that the feature layer raises for `code`, as
// the tabs append it to their failure texts.
QString exceptionText(KYR::kyrErr code);

class SpecialTestCamera : public RecordingTestCamera {
public:
    // A Tiravel and Ombrisk camera ("41234-0001") that is not the SWIR camera.
    SpecialTestCamera() : SpecialTestCamera("41234-0001", "QX410040") {}
    SpecialTestCamera(const std::string& serialNumber, const std::string& productNumber);

    using RecordingTestCamera::set;
    // Sets the feature under another selector entry; the selector is put back.
    void setUnder(const std::string& selector, const std::string& entry, const std::string& name,
                  const std::string& value);
    void setUnder(const std::string& selector, const std::string& entry, const std::string& name, double value);

    // The writes whose feature name is one of `names`, in order.
    std::vector<std::string> writesOf(const std::set<std::string>& names) const;
};

// Collects the records written to the process logger "main" (made here with
// all levels enabled when it does not exist yet). Make it before the camera,
// whose SDK start would otherwise create that logger without this sink.
class ProcessLogCapture {
public:
    struct Record {
        int level;  // spdlog::level::level_enum
        std::string function;
        std::string message;
    };
    ProcessLogCapture();
    ~ProcessLogCapture();

    std::vector<Record> records() const;
    // Records of this level with exactly this message.
    int count(int level, const std::string& message) const;

    struct Sink;

private:
    std::shared_ptr<Sink> m_sink;
};
