# The subtitle services' JSON rows, SubDL's ranking and SubtitleCat's pages.
vezl_fuzz(SubsServiceAnswers SOURCES SubsServiceAnswers.cpp DEPS vezl_app_subs)
