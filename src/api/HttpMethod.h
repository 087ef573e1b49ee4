#pragma once

namespace veltrano {

// The methods the platform's resources take.
enum class HttpMethod { Get, Post, Put };

} // namespace veltrano
