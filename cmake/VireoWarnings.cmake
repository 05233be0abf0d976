# Common compile settings for every target of ours.
add_library(vireo_options INTERFACE)
target_compile_options(vireo_options INTERFACE -Wall -Wextra -Wpedantic)
if(VIREO_WERROR)
  target_compile_options(vireo_options INTERFACE -Werror)
endif()
if(VIREO_SANITIZE)
  target_compile_options(vireo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(vireo_options INTERFACE -fsanitize=address,undefined)
endif()
