SELECT *
 FROM dbo.Nowhere