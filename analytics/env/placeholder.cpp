namespace raruze::tracker {}
