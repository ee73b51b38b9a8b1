# The support-archive host catches boost::filesystem::filesystem_error, as a real host
# would: it needs the Boost.Filesystem library itself.
target_link_libraries(support_archive_host PRIVATE Boost::filesystem)
