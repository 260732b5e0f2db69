// Umbrella header of the node-map engine.
#pragma once

#include <Base/GCBase.h>
#include <GenApi/Types.h>
#include <GenApi/Interfaces.h>
#include <GenApi/Synch.h>
#include <GenApi/NodeCallback.h>
#include <GenApi/Pointer.h>
#include <GenApi/NodeMapFactory.h>

namespace GenApi_3_4 {
using GenICam_3_4::GenericException;
using GenICam_3_4::BadAllocException;
using GenICam_3_4::InvalidArgumentException;
using GenICam_3_4::OutOfRangeException;
using GenICam_3_4::PropertyException;
using GenICam_3_4::RuntimeException;
using GenICam_3_4::LogicalErrorException;
using GenICam_3_4::AccessException;
using GenICam_3_4::TimeoutException;
using GenICam_3_4::DynamicCastException;
} // namespace GenApi_3_4
