namespace analytics_core {}
